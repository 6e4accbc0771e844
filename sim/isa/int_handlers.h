// Handlers of the fixed-point forms of the .L, .S and .D units, of the permutation, average and
// variable-shift forms of the .M unit, of the control-register moves and of the return branches.
// Each is a record handler: no arguments, works on cur_insn, returns 0.
#pragma once

// Add and subtract
int exec_add_L(); int exec_add_S(); int exec_add_D(); int exec_add_e_D(); int exec_add_i_L();
int exec_add_i_S(); int exec_add_i_e_D(); int exec_add_u_D(); int exec_addk_S();
int exec_add_l_L(); int exec_add_ll_L(); int exec_add_ill_L(); int exec_addu_l_L();
int exec_addu_ll_L(); int exec_add2_S(); int exec_add2_L(); int exec_add2_D(); int exec_add4_D();
int exec_sub_L(); int exec_sub_x_L(); int exec_sub_S(); int exec_sub_r_S(); int exec_sub_D();
int exec_sub_r_D(); int exec_sub_i_L(); int exec_sub_i_S(); int exec_sub_i_D(); int exec_sub_l_L();
int exec_sub_xl_L(); int exec_sub_ill_L(); int exec_subu_l_L(); int exec_subu_xl_L();
int exec_sub2_S(); int exec_sub2_L(); int exec_sub2_D(); int exec_sub4_L(); int exec_subc_L();

// Address arithmetic (the addk*_D forms run without a predicate)
int exec_addab_D(); int exec_addah_D(); int exec_addaw_D(); int exec_addad_D();
int exec_addab_i_D(); int exec_addah_i_D(); int exec_addaw_i_D(); int exec_addad_i_D();
int exec_subab_D(); int exec_subah_D(); int exec_subaw_D(); int exec_subab_i_D();
int exec_subah_i_D(); int exec_subaw_i_D(); int exec_addkb_D(); int exec_addkh_D();
int exec_addkw_D();

// Logical and bit-field forms
int exec_and_L(); int exec_and_S(); int exec_and_D(); int exec_and_i_L(); int exec_and_i_S();
int exec_and_i_D(); int exec_andn_L(); int exec_andn_D(); int exec_andn_S(); int exec_or_L();
int exec_or_S(); int exec_or_D(); int exec_or_i_L(); int exec_or_i_S(); int exec_or_i_D();
int exec_xor_L(); int exec_xor_S(); int exec_xor_D(); int exec_xor_i_L(); int exec_xor_i_S();
int exec_xor_i_D(); int exec_set_S(); int exec_set_i_S(); int exec_clr_S(); int exec_clr_i_S();
int exec_extu_S(); int exec_extu_i_S(); int exec_ext_S(); int exec_ext_i_S();

// Shifts
int exec_shl_S(); int exec_shl_i_S(); int exec_shl_l_S(); int exec_shl_il_S(); int exec_shl_ll_S();
int exec_shl_ill_S(); int exec_shr_S(); int exec_shr_i_S(); int exec_shr_ll_S();
int exec_shr_ill_S(); int exec_shru_S(); int exec_shru_i_S(); int exec_shru_ll_S();
int exec_shru_ill_S(); int exec_shr2_S(); int exec_shr2_i_S(); int exec_shru2_S();
int exec_shru2_i_S(); int exec_shlmb_S(); int exec_shlmb_L(); int exec_shrmb_S();
int exec_shrmb_L(); int exec_sshl_S(); int exec_sshl_i_S();

// Compares
int exec_cmpeq_L(); int exec_cmpeq_i_L(); int exec_cmpeq_l_L(); int exec_cmpeq_il_L();
int exec_cmpgt_L(); int exec_cmpgt_i_L(); int exec_cmpgt_l_L(); int exec_cmpgt_il_L();
int exec_cmpgtu_L(); int exec_cmpgtu_i_L(); int exec_cmpgtu_l_L(); int exec_cmpgtu_il_L();
int exec_cmplt_L(); int exec_cmplt_i_L(); int exec_cmplt_l_L(); int exec_cmplt_il_L();
int exec_cmpltu_L(); int exec_cmpltu_i_L(); int exec_cmpltu_l_L(); int exec_cmpltu_il_L();
int exec_cmpeq2_L(); int exec_cmpeq4_L(); int exec_cmpgt2_L(); int exec_cmpgtu4_L();

// Saturating arithmetic and absolute values
int exec_sadd_L(); int exec_sadd_i_L(); int exec_sadd_S(); int exec_ssub_L(); int exec_ssub_x_L();
int exec_ssub_i_L(); int exec_sat_L(); int exec_sadd_ll_L(); int exec_sadd_ill_L();
int exec_ssub_ill_L(); int exec_sadd2_S(); int exec_saddu4_S(); int exec_saddus2_S();
int exec_abs_L(); int exec_abs2_L(); int exec_abs_l_L();

// Min, max, normalise, bit detection
int exec_lmbd_L(); int exec_lmbd_i_L(); int exec_max2_L(); int exec_maxu4_L(); int exec_min2_L();
int exec_minu4_L(); int exec_norm_L(); int exec_norm_l_L(); int exec_subabs4_L();

// Packs, unpacks and permutations (the .M forms post at +2)
int exec_deal_M(); int exec_shfl_M(); int exec_bitr_S(); int exec_bitc4_S(); int exec_xpnd4_M();
int exec_xpnd2_M(); int exec_rotl_M(); int exec_rotl_i_M(); int exec_pack2_L(); int exec_pack2_S();
int exec_packh2_L(); int exec_packh2_S(); int exec_packlh2_L(); int exec_packlh2_S();
int exec_packhl2_L(); int exec_packhl2_S(); int exec_packh4_L(); int exec_packl4_L();
int exec_unpklu4_L(); int exec_unpklu4_S(); int exec_unpkhu4_L(); int exec_unpkhu4_S();
int exec_swap4_L(); int exec_spack2_S(); int exec_spacku4_S();

// Averages and saturating variable shifts (.M, +2)
int exec_avg2_M(); int exec_avgu4_M(); int exec_sshvl_M(); int exec_sshvr_M();

// Dual arithmetic, pair packs and interrupt enable
int exec_addsub_L(); int exec_addsub2_L(); int exec_saddsub2_L(); int exec_dpack2_L();
int exec_dpackx2_L(); int exec_shfl3_L(); int exec_dmv_S(); int exec_saddsub_L();
int exec_ssub2_L(); int exec_min2_S(); int exec_max2_S(); int exec_rpack2_S(); int exec_rint();
int exec_dint();

// Moves to a control register
int exec_mvc_to_amr(); int exec_mvc_to_isr(); int exec_mvc_to_icr(); int exec_mvc_to_ier();
int exec_mvc_to_istp(); int exec_mvc_to_irp(); int exec_mvc_to_nrp(); int exec_mvc_to_out();
int exec_mvc_to_acr(); int exec_mvc_to_adr(); int exec_mvc_to_arp(); int exec_mvc_to_strm_hold();
int exec_mvc_to_pdata_o(); int exec_mvc_to_tcr(); int exec_mvc_to_gfpgfr(); int exec_mvc_to_dier();
int exec_mvc_to_er(); int exec_mvc_to_ilc(); int exec_mvc_to_rilc(); int exec_mvc_to_ssr();
int exec_mvc_to_itsr(); int exec_mvc_to_ntsr(); int exec_mvc_to_ierr(); int exec_mvc_to_rep();
int exec_mvc_to_fadcr(); int exec_mvc_to_faucr(); int exec_mvc_to_fmcr(); int exec_mvc_to_gply();
int exec_mvc_to_em(); int exec_mvc_to_tscl(); int exec_mvc_to_tsch(); int exec_mvc_to_tsr();
int exec_mvc_to_ecr(); int exec_mvc_to_tcrr(); int exec_mvc_to_emuctl(); int exec_mvc_to_hwbpc();

// Moves from a control register
int exec_mvc_from_ifr(); int exec_mvc_from_ier(); int exec_mvc_from_irp(); int exec_mvc_from_nrp();
int exec_mvc_from_in(); int exec_mvc_from_acr(); int exec_mvc_from_adr(); int exec_mvc_from_arp();
int exec_mvc_from_strm_hold(); int exec_mvc_from_pdata_o(); int exec_mvc_from_tcr();
int exec_mvc_from_gfpgfr(); int exec_mvc_from_dier(); int exec_mvc_from_em();
int exec_mvc_from_er(); int exec_mvc_from_tsch(); int exec_mvc_from_ilc();
int exec_mvc_from_rilc(); int exec_mvc_from_dnum(); int exec_mvc_from_ssr();
int exec_mvc_from_itsr(); int exec_mvc_from_ntsr(); int exec_mvc_from_efr();
int exec_mvc_from_rep(); int exec_mvc_from_gply(); int exec_mvc_from_pce1();
int exec_mvc_from_tscl(); int exec_mvc_from_ierr(); int exec_mvc_from_emuctl();
int exec_mvc_from_hwbpc(); int exec_mvc_from_tcrr();

// Returns through IRP, NRP and ARP (with and without the fetch model), the PC-relative constant
int exec_b_irp_S(); int exec_b_irp_S_l1p(); int exec_b_nrp_S(); int exec_b_nrp_S_l1p();
int exec_b_arp_S(); int exec_b_arp_S_l1p(); int exec_addkpc_S();
