// Handlers of the fixed-point forms of the .L, .S and .D units, of the permutation, average and
// variable-shift forms of the .M unit, of the control-register moves and of the return branches.
// Each is a record handler: no arguments, no result, works on cur_insn.
#pragma once

// Add and subtract
void exec_add_L(); void exec_add_S(); void exec_add_D(); void exec_add_e_D(); void exec_add_i_L();
void exec_add_i_S(); void exec_add_i_e_D(); void exec_add_u_D(); void exec_addk_S();
void exec_add_l_L(); void exec_add_ll_L(); void exec_add_ill_L(); void exec_addu_l_L();
void exec_addu_ll_L(); void exec_add2_S(); void exec_add2_L(); void exec_add2_D(); void exec_add4_D();
void exec_sub_L(); void exec_sub_x_L(); void exec_sub_S(); void exec_sub_r_S(); void exec_sub_D();
void exec_sub_r_D(); void exec_sub_i_L(); void exec_sub_i_S(); void exec_sub_i_D(); void exec_sub_l_L();
void exec_sub_xl_L(); void exec_sub_ill_L(); void exec_subu_l_L(); void exec_subu_xl_L();
void exec_sub2_S(); void exec_sub2_L(); void exec_sub2_D(); void exec_sub4_L(); void exec_subc_L();

// Address arithmetic (the addk*_D forms run without a predicate)
void exec_addab_D(); void exec_addah_D(); void exec_addaw_D(); void exec_addad_D();
void exec_addab_i_D(); void exec_addah_i_D(); void exec_addaw_i_D(); void exec_addad_i_D();
void exec_subab_D(); void exec_subah_D(); void exec_subaw_D(); void exec_subab_i_D();
void exec_subah_i_D(); void exec_subaw_i_D(); void exec_addkb_D(); void exec_addkh_D();
void exec_addkw_D();

// Logical and bit-field forms
void exec_and_L(); void exec_and_S(); void exec_and_D(); void exec_and_i_L(); void exec_and_i_S();
void exec_and_i_D(); void exec_andn_L(); void exec_andn_D(); void exec_andn_S(); void exec_or_L();
void exec_or_S(); void exec_or_D(); void exec_or_i_L(); void exec_or_i_S(); void exec_or_i_D();
void exec_xor_L(); void exec_xor_S(); void exec_xor_D(); void exec_xor_i_L(); void exec_xor_i_S();
void exec_xor_i_D(); void exec_set_S(); void exec_set_i_S(); void exec_clr_S(); void exec_clr_i_S();
void exec_extu_S(); void exec_extu_i_S(); void exec_ext_S(); void exec_ext_i_S();

// Shifts
void exec_shl_S(); void exec_shl_i_S(); void exec_shl_l_S(); void exec_shl_il_S(); void exec_shl_ll_S();
void exec_shl_ill_S(); void exec_shr_S(); void exec_shr_i_S(); void exec_shr_ll_S();
void exec_shr_ill_S(); void exec_shru_S(); void exec_shru_i_S(); void exec_shru_ll_S();
void exec_shru_ill_S(); void exec_shr2_S(); void exec_shr2_i_S(); void exec_shru2_S();
void exec_shru2_i_S(); void exec_shlmb_S(); void exec_shlmb_L(); void exec_shrmb_S();
void exec_shrmb_L(); void exec_sshl_S(); void exec_sshl_i_S();

// Compares
void exec_cmpeq_L(); void exec_cmpeq_i_L(); void exec_cmpeq_l_L(); void exec_cmpeq_il_L();
void exec_cmpgt_L(); void exec_cmpgt_i_L(); void exec_cmpgt_l_L(); void exec_cmpgt_il_L();
void exec_cmpgtu_L(); void exec_cmpgtu_i_L(); void exec_cmpgtu_l_L(); void exec_cmpgtu_il_L();
void exec_cmplt_L(); void exec_cmplt_i_L(); void exec_cmplt_l_L(); void exec_cmplt_il_L();
void exec_cmpltu_L(); void exec_cmpltu_i_L(); void exec_cmpltu_l_L(); void exec_cmpltu_il_L();
void exec_cmpeq2_L(); void exec_cmpeq4_L(); void exec_cmpgt2_L(); void exec_cmpgtu4_L();

// Saturating arithmetic and absolute values
void exec_sadd_L(); void exec_sadd_i_L(); void exec_sadd_S(); void exec_ssub_L(); void exec_ssub_x_L();
void exec_ssub_i_L(); void exec_sat_L(); void exec_sadd_ll_L(); void exec_sadd_ill_L();
void exec_ssub_ill_L(); void exec_sadd2_S(); void exec_saddu4_S(); void exec_saddus2_S();
void exec_abs_L(); void exec_abs2_L(); void exec_abs_l_L();

// Min, max, normalise, bit detection
void exec_lmbd_L(); void exec_lmbd_i_L(); void exec_max2_L(); void exec_maxu4_L(); void exec_min2_L();
void exec_minu4_L(); void exec_norm_L(); void exec_norm_l_L(); void exec_subabs4_L();

// Packs, unpacks and permutations (the .M forms post at +2)
void exec_deal_M(); void exec_shfl_M(); void exec_bitr_S(); void exec_bitc4_S(); void exec_xpnd4_M();
void exec_xpnd2_M(); void exec_rotl_M(); void exec_rotl_i_M(); void exec_pack2_L(); void exec_pack2_S();
void exec_packh2_L(); void exec_packh2_S(); void exec_packlh2_L(); void exec_packlh2_S();
void exec_packhl2_L(); void exec_packhl2_S(); void exec_packh4_L(); void exec_packl4_L();
void exec_unpklu4_L(); void exec_unpklu4_S(); void exec_unpkhu4_L(); void exec_unpkhu4_S();
void exec_swap4_L(); void exec_spack2_S(); void exec_spacku4_S();

// Averages and saturating variable shifts (.M, +2)
void exec_avg2_M(); void exec_avgu4_M(); void exec_sshvl_M(); void exec_sshvr_M();

// Dual arithmetic, pair packs and interrupt enable
void exec_addsub_L(); void exec_addsub2_L(); void exec_saddsub2_L(); void exec_dpack2_L();
void exec_dpackx2_L(); void exec_shfl3_L(); void exec_dmv_S(); void exec_saddsub_L();
void exec_ssub2_L(); void exec_min2_S(); void exec_max2_S(); void exec_rpack2_S(); void exec_rint();
void exec_dint();

// Moves to a control register
void exec_mvc_to_amr(); void exec_mvc_to_isr(); void exec_mvc_to_icr(); void exec_mvc_to_ier();
// ISTP takes only the upper 22 bits of src2; its low ten come from creg.ISTP as read when the
// handler runs. With src2 0x00801234 and ISTP 0x00000040 the posted word is 0x00801040.
void exec_mvc_to_istp(); void exec_mvc_to_irp(); void exec_mvc_to_nrp(); void exec_mvc_to_out();
void exec_mvc_to_acr(); void exec_mvc_to_adr(); void exec_mvc_to_arp(); void exec_mvc_to_strm_hold();
// DIER is masked to 16 bits, and the bits above are posted as zero instead of keeping their old
// value: 0x12345678 posts 0x00005678.
void exec_mvc_to_pdata_o(); void exec_mvc_to_tcr(); void exec_mvc_to_gfpgfr(); void exec_mvc_to_dier();
// SSR keeps six bits, so src2 0xFF posts 0x3F.
void exec_mvc_to_er(); void exec_mvc_to_ilc(); void exec_mvc_to_rilc(); void exec_mvc_to_ssr();
void exec_mvc_to_itsr(); void exec_mvc_to_ntsr(); void exec_mvc_to_ierr(); void exec_mvc_to_rep();
// FADCR, FAUCR and FMCR are marked dirty when the handler runs, while the masked word is still
// posted; without the mark the run loop would not unpack the new fields. GPLY selects its element
// with the low bit of const0, so the index stays 0 or 1.
void exec_mvc_to_fadcr(); void exec_mvc_to_faucr(); void exec_mvc_to_fmcr(); void exec_mvc_to_gply();
// EM changes in bits 1 to 15 only: src2 0xFFFFFFFF over EM 0x00020001 posts 0x0002FFFF. The TSCL
// move ignores the value of src2 and restarts the count from the next cycle. The TSR move posts
// the low five bits at latency 1 and bit 0 again, into gie_check, at latency 2, so the two change
// a cycle apart.
void exec_mvc_to_em(); void exec_mvc_to_tscl(); void exec_mvc_to_tsch(); void exec_mvc_to_tsr();
// A one bit in the word moved to ECR clears that bit of EFR, and only EFR bits 31, 30, 1 and 0 can
// survive: EFR 0xC0000003 with src2 0x40000001 leaves 0x80000002. The TCRR move prints the word
// and changes no register. The EMUCTL and HWBPC moves end in a fatal report without testing the
// predicate.
void exec_mvc_to_ecr(); void exec_mvc_to_tcrr(); void exec_mvc_to_emuctl(); void exec_mvc_to_hwbpc();

// Moves from a control register
void exec_mvc_from_ifr(); void exec_mvc_from_ier(); void exec_mvc_from_irp(); void exec_mvc_from_nrp();
// The register is sampled when the handler runs, and that sample is what reaches dst at latency 1.
void exec_mvc_from_in(); void exec_mvc_from_acr(); void exec_mvc_from_adr(); void exec_mvc_from_arp();
void exec_mvc_from_strm_hold(); void exec_mvc_from_pdata_o(); void exec_mvc_from_tcr();
void exec_mvc_from_gfpgfr(); void exec_mvc_from_dier(); void exec_mvc_from_em();
void exec_mvc_from_er(); void exec_mvc_from_tsch(); void exec_mvc_from_ilc();
void exec_mvc_from_rilc(); void exec_mvc_from_dnum(); void exec_mvc_from_ssr();
// EFR has no move of its own to write it; exec_mvc_to_ecr clears its bits.
void exec_mvc_from_itsr(); void exec_mvc_from_ntsr(); void exec_mvc_from_efr();
// PCE1 comes from the instruction's own pc rounded down to 32 bytes: pc 0x80001234 gives
// 0x80001220.
void exec_mvc_from_rep(); void exec_mvc_from_gply(); void exec_mvc_from_pce1();
// Read TSCL before TSCH: the TSCL read stores the high word at once, and TSCH otherwise holds an
// older latch. A TSCL write in cycle 100 sets the start to 101, so a read in cycle 111 gives 10
// and one in cycle 100 or 101 gives 0. Before the first write the read gives 0 and leaves TSCH
// alone.
void exec_mvc_from_tscl(); void exec_mvc_from_ierr(); void exec_mvc_from_emuctl();
void exec_mvc_from_hwbpc(); void exec_mvc_from_tcrr();

// Returns through IRP, NRP and ARP (with and without the fetch model), the PC-relative constant
void exec_b_irp_S(); void exec_b_irp_S_l1p(); void exec_b_nrp_S(); void exec_b_nrp_S_l1p();
// For exec_addkpc_S, pc 0x80001234 with const2 0x40 posts 0x80001260. nop_counter is loaded only
// when nop_cycles is nonzero and SPLOOP_IDLE is set in the loop state.
void exec_b_arp_S(); void exec_b_arp_S_l1p(); void exec_addkpc_S();
