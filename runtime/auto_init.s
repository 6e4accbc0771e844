@ Start-up auto-initialisation, called once by the boot code before main.
@ Runs the boot-time copy table, the initialisation table, the runtime's
@ start-up sequence and, last, the program's constructors.

        .syntax unified
        .arm
        @ Keeps the stack 8-byte aligned at its calls, as the C modules it calls
        @ need (four registers pushed): the linker may join it with them.
        .eabi_attribute Tag_ABI_align_preserved, 1

        .weak   __VX_CINIT_Base
        .weak   __VX_CINIT_Limit
        .weak   __VX_Handler_Table_Base
        .weak   "SHT$$INIT_ARRAY$$Base"
        .weak   "SHT$$INIT_ARRAY$$Limit"
        .weak   "Lib$$Request$$armlib"
        .weak   "Lib$$Request$$cpplib"

        .text
        .align  2
        .global __VX_auto_init
        .type   __VX_auto_init, %function
__VX_auto_init:
        push    {r4, r5, r6, lr}

        @ Boot-time copy table; all ones means the program has none.
        ldr     r0, =binit
        cmn     r0, #1
        blne    copy_in

        @ Initialisation table: 8-byte records (load address, run address).
        @ The first byte at the load address selects the handler, which gets
        @ the address behind that byte and the run address.
        ldr     r4, =__VX_CINIT_Base
        ldr     r5, =__VX_CINIT_Limit
        ldr     r6, =__VX_Handler_Table_Base
1:      cmp     r4, r5
        bhs     2f
        ldr     r0, [r4], #4
        ldr     r1, [r4], #4
        ldrb    r2, [r0], #1
        ldr     r3, [r6, r2, lsl #2]
        mov     lr, pc
        bx      r3
        b       1b

        @ The runtime's start-up sequence runs before any constructor.
2:      ldr     r0, =yvo_runtime_Startup_exec__E
        cmp     r0, #0
        beq     3f
        mov     lr, pc
        bx      r0

        @ Constructors, lowest address first.
3:      ldr     r4, ="SHT$$INIT_ARRAY$$Base"
        ldr     r5, ="SHT$$INIT_ARRAY$$Limit"
4:      cmp     r4, r5
        bhs     5f
        ldr     r3, [r4], #4
        mov     lr, pc
        bx      r3
        b       4b

5:      pop     {r4, r5, r6, lr}
        bx      lr
        .ltorg
        .size   __VX_auto_init, . - __VX_auto_init

        @ Referenced only so that the linker brings in the run-time libraries.
        .section .rodata.__VX_auto_init_requests, "a"
        .align  2
        .word   "Lib$$Request$$armlib"
        .word   "Lib$$Request$$cpplib"
