# The checks that keep the code as it is written: `format-check` (clang-format, changing
# nothing), `format-fix` (clang-format in place) and `tidy` (clang-tidy with the project's
# .clang-tidy, over the sources of this build's compile_commands.json).
file(GLOB_RECURSE _varomel_sources CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/apps/*.cpp" "${PROJECT_SOURCE_DIR}/bench/*.cpp"
    "${PROJECT_SOURCE_DIR}/bench/*.c" "${PROJECT_SOURCE_DIR}/bench/*.h"
    "${PROJECT_SOURCE_DIR}/conversion/*.[ch]*"
    "${PROJECT_SOURCE_DIR}/fuzz/*.cpp" "${PROJECT_SOURCE_DIR}/runtime/*.[ch]*"
    "${PROJECT_SOURCE_DIR}/tests/*.[ch]*" "${PROJECT_SOURCE_DIR}/window/*.[ch]*")
list(FILTER _varomel_sources INCLUDE REGEX "\\.(c|cpp|h)$")

find_program(VAROMEL_CLANG_FORMAT NAMES clang-format clang-format-14)
if(VAROMEL_CLANG_FORMAT)
    add_custom_target(format-check
        COMMAND "${VAROMEL_CLANG_FORMAT}" --dry-run --Werror ${_varomel_sources}
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" COMMENT "Checking the format" VERBATIM)
    add_custom_target(format-fix
        COMMAND "${VAROMEL_CLANG_FORMAT}" -i ${_varomel_sources}
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" COMMENT "Formatting the sources" VERBATIM)
endif()

find_program(VAROMEL_RUN_CLANG_TIDY NAMES run-clang-tidy run-clang-tidy-14)
if(VAROMEL_RUN_CLANG_TIDY AND CMAKE_EXPORT_COMPILE_COMMANDS)
    add_custom_target(tidy
        COMMAND "${VAROMEL_RUN_CLANG_TIDY}" -quiet -p "${PROJECT_BINARY_DIR}"
                "^${PROJECT_SOURCE_DIR}/(apps|bench|conversion|fuzz|runtime|tests|window)/.*\\.cpp$"
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" COMMENT "Running clang-tidy" VERBATIM)
endif()
