# Run by CPack on the staged files before it packs them: strips the programs as Debian's own
# packaging does, including the compiler's .comment and .note sections that a plain strip
# leaves in.
# Each package (component) is staged in a folder of its own.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*" "${CPACK_TEMPORARY_DIRECTORY}/*/usr/bin/*")
foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_STRIP_PROGRAM}" --remove-section=.comment
                            --remove-section=.note --strip-unneeded "${program}"
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
