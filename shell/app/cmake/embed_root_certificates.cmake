# Writes a C++ source that holds every PEM certificate of CERT_DIR (*.crt), in name order,
# as the one text zorvek::public_root_certificates_pem. Run with cmake -P.
file(GLOB certificates "${CERT_DIR}/*.crt")
list(SORT certificates)
list(LENGTH certificates count)
if(count EQUAL 0)
  message(FATAL_ERROR "no root certificates in ${CERT_DIR}")
endif()

set(literals "")
foreach(certificate IN LISTS certificates)
  file(READ "${certificate}" pem)
  string(APPEND literals "    R\"zorvekpem(${pem})zorvekpem\" \"\\n\"\n")
endforeach()

file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from ${CERT_DIR} (${count} certificates).\n"
  "#include \"root_certificates.h\"\n\n"
  "namespace zorvek {\n\nnamespace {\n\nconstexpr char pem[] =\n${literals};\n\n}  // namespace\n\n"
  "const std::string_view public_root_certificates_pem{pem, sizeof pem - 1};\n\n}  // namespace zorvek\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
