# Checks the systemd unit the package installs, without a running systemd: systemd's own
# parser reads it (unknown or misspelt settings, a program that is not there), and its
# offline security review scores the sandbox, so a setting dropped by mistake shows.
#   cmake -DANALYZE=systemd-analyze -DUNIT=velmora-service.service -DPROGRAM=... -DWORKDIR=...
#         -DTHRESHOLD=20 -P checkunit.cmake
foreach(var ANALYZE UNIT PROGRAM WORKDIR THRESHOLD)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "checkunit: ${var} is not set")
    endif()
endforeach()

# The unit names the installed program; point it at the one just built, as an install does.
file(READ "${UNIT}" unit)
string(REPLACE "ExecStart=/usr/bin/velmora-service" "ExecStart=${PROGRAM}" unit "${unit}")
get_filename_component(name "${UNIT}" NAME)
file(MAKE_DIRECTORY "${WORKDIR}")
set(copy "${WORKDIR}/${name}")
file(WRITE "${copy}" "${unit}")

# The manual page is checked on its own; here it is not installed yet.
execute_process(COMMAND "${ANALYZE}" verify --man=no "${copy}" RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify: ${result}\n${out}")
endif()

# The threshold is on systemd's 0-100 scale: ten times the exposure it prints.
execute_process(COMMAND "${ANALYZE}" security --offline=yes --threshold=${THRESHOLD} "${copy}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "systemd-analyze security: the unit's exposure is above ${THRESHOLD}\n${out}")
endif()
