// The word fixer's dictionary (layout_fix.cpp): the hash table that
// layout_fix_make_model writes at build time from the Hunspell dictionaries,
// taken into the library whole, as read-only data.
#ifndef VEMTOR_LAYOUT_FIX_DICTIONARY
#error "VEMTOR_LAYOUT_FIX_DICTIONARY names the table file (convert/CMakeLists.txt)"
#endif

__asm__(".section .rodata\n"
        ".balign 64\n"
        ".globl vemtor_layout_fix_dictionary\n"
        "vemtor_layout_fix_dictionary:\n"
        ".incbin \"" VEMTOR_LAYOUT_FIX_DICTIONARY "\"\n"
        ".globl vemtor_layout_fix_dictionary_end\n"
        "vemtor_layout_fix_dictionary_end:\n"
        ".previous\n");
