# Turns a WGSL file into a header holding its text as a raw string literal.
file(READ ${IN} text)
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#pragma once\nnamespace vn::wgsl {\ninline constexpr const char ${NAME}[] = R\"wgsl_text(${text})wgsl_text\";\n}\n")
