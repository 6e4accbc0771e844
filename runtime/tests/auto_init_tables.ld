/* Test additions to the default linker script: the initialisation table and
 * the constructor table, bounded by the symbols the start-up code walks.
 */
SECTIONS
{
  .vx_cinit :
  {
    __VX_CINIT_Base = .;
    KEEP(*(.vx_cinit))
    __VX_CINIT_Limit = .;
  }
  .vx_init_array :
  {
    "SHT$$INIT_ARRAY$$Base" = .;
    KEEP(*(.vx_init_array))
    "SHT$$INIT_ARRAY$$Limit" = .;
  }
}
INSERT AFTER .data;

