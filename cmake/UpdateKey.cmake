# The Ed25519 public key that update packages are checked against, built into the client and
# into velmora-service's `publish`. A release build names its key with
# -DVELMORA_UPDATE_PUBLIC_KEY=<64 hex digits> (from `velmora-sign keygen`), and its private key
# never comes near the tree. A development build that names none makes a key pair once, under
# the build folder, so that the demo and the tests can publish signed packages; the private
# key stays in ${VELMORA_UPDATE_DEV_KEY}, readable by its owner only.
#
# The dev key is set as a normal variable over the empty cache entry: the cache keeps saying
# "no key named", so a later configure finds the same key file again instead of taking the
# development key for a chosen one.
if(VELMORA_UPDATE_PUBLIC_KEY STREQUAL "")
    if(CMAKE_BUILD_TYPE STREQUAL "Release")
        message(FATAL_ERROR "A release build names its update key: -DVELMORA_UPDATE_PUBLIC_KEY=<hex> "
                            "(velmora-sign keygen prints it)")
    endif()
    set(key_dir ${CMAKE_BINARY_DIR}/update-key)
    set(VELMORA_UPDATE_DEV_KEY ${key_dir}/velmora-update.key)
    find_program(VELMORA_OPENSSL_PROGRAM openssl)
    if(NOT VELMORA_OPENSSL_PROGRAM)
        message(FATAL_ERROR "openssl is needed to make the development update key (scripts/install-deps installs it)")
    endif()
    if(NOT EXISTS ${VELMORA_UPDATE_DEV_KEY})
        file(MAKE_DIRECTORY ${key_dir})
        file(CHMOD ${key_dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
        # Made under another name and renamed once complete and private, so an interrupted
        # configure never leaves a half-written key that later runs would take.
        execute_process(
            COMMAND ${VELMORA_OPENSSL_PROGRAM} genpkey -algorithm ed25519 -out ${VELMORA_UPDATE_DEV_KEY}.new
            RESULT_VARIABLE status ERROR_VARIABLE output)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "cannot make the development update key: ${output}")
        endif()
        file(CHMOD ${VELMORA_UPDATE_DEV_KEY}.new PERMISSIONS OWNER_READ OWNER_WRITE)
        file(RENAME ${VELMORA_UPDATE_DEV_KEY}.new ${VELMORA_UPDATE_DEV_KEY})
    endif()
    execute_process(
        COMMAND ${VELMORA_OPENSSL_PROGRAM} pkey -in ${VELMORA_UPDATE_DEV_KEY} -pubout -outform DER
                -out ${key_dir}/velmora-update.pub.der
        RESULT_VARIABLE status ERROR_VARIABLE output)
    file(READ ${key_dir}/velmora-update.pub.der der HEX)
    # An Ed25519 SubjectPublicKeyInfo is a fixed 12-byte prefix and the 32 key bytes.
    if(NOT status EQUAL 0 OR NOT der MATCHES "^302a300506032b6570032100([0-9a-f]+)$")
        message(FATAL_ERROR "cannot read the development update key ${VELMORA_UPDATE_DEV_KEY}: ${output}")
    endif()
    set(VELMORA_UPDATE_PUBLIC_KEY ${CMAKE_MATCH_1})
    message(STATUS "Update packages: development key ${VELMORA_UPDATE_DEV_KEY}")
else()
    if(NOT VELMORA_UPDATE_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$")
        message(FATAL_ERROR "VELMORA_UPDATE_PUBLIC_KEY must be 64 hex digits")
    endif()
    string(LENGTH "${VELMORA_UPDATE_PUBLIC_KEY}" key_length)
    if(NOT key_length EQUAL 64)
        message(FATAL_ERROR "VELMORA_UPDATE_PUBLIC_KEY must be 64 hex digits")
    endif()
    string(TOLOWER "${VELMORA_UPDATE_PUBLIC_KEY}" VELMORA_UPDATE_PUBLIC_KEY)
    set(VELMORA_UPDATE_DEV_KEY "")
endif()
