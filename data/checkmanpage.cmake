# cmake -DMAN=<man> -DPAGE=<file.1> [-DPROGRAM=<exe> [-DCOMMANDS=a,b,...]] -P checkmanpage.cmake
#
# Fails when man finds anything to warn about in PAGE (the way Debian's lintian reads pages),
# or when an option that PROGRAM's own help names is missing from the page, so the manual
# cannot silently fall behind the program. The help read is `PROGRAM --help` and, for each
# of COMMANDS, `PROGRAM <command> --help`.

execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80
            ${MAN} --warnings -E UTF-8 -l -Tutf8 -Z ${PAGE}
    RESULT_VARIABLE status
    OUTPUT_QUIET
    ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man finds fault with ${PAGE} (status ${status}):\n${warnings}")
endif()

if(NOT PROGRAM)
    return()
endif()
set(help_text "")
string(REPLACE "," ";" commands "${COMMANDS}")
foreach(command IN ITEMS "" LISTS commands)
    # The text is what matters here; the help's status is the programs' own tests' business.
    execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(APPEND help_text "${out}${err}")
endforeach()
string(REGEX MATCHALL "--[a-z][a-z-]*" options "${help_text}")
list(REMOVE_DUPLICATES options)
list(REMOVE_ITEM options --help)
list(LENGTH options count)
if(count EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} names no options in its help:\n${help_text}")
endif()

file(READ ${PAGE} page)
string(REPLACE "\\-" "-" page "${page}")
set(missing "")
foreach(option IN LISTS options)
    if(NOT page MATCHES "${option}([^a-z-]|$)")
        list(APPEND missing ${option})
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "${PAGE} does not describe ${missing}, which ${PROGRAM} --help names")
endif()
