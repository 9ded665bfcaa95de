# Builds everything with the sanitizers named in VAROMEL_SANITIZERS.
if(VAROMEL_SANITIZERS)
    list(JOIN VAROMEL_SANITIZERS "," _varomel_sanitizers)
    add_compile_options(-fsanitize=${_varomel_sanitizers} -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${_varomel_sanitizers})
endif()
