# Writes the package's bill of materials, an SPDX 2.3 JSON document: the
# program and each library and object from outside the project that the link
# put into it (the same parts THIRD-PARTY-NOTICES.txt names), with the Debian
# package and version each came from and its licence. Nothing in it depends
# on the machine's clock: its time is SOURCE_DATE_EPOCH's, its namespace is
# made from the version and the commit.
#   brelmo_write_sbom(FILE PROGRAM MAP SOURCE_DIR BINARY_DIR VERSION COMMIT)
include("${CMAKE_CURRENT_LIST_DIR}/link_map.cmake")

# The licence of each part, as SPDX expressions; THIRD-PARTY-NOTICES.txt says
# the same at length. A part missing here stops the packing.
set(gcc_runtime "GPL-3.0-or-later WITH GCC-exception-3.1")
set(mingw_runtime "ZPL-2.1 AND LicenseRef-public-domain")
set(brelmo_part_licences
  "libstdc++.a=${gcc_runtime} AND MIT AND BSL-1.0"
  "libgcc.a=${gcc_runtime}"
  "libgcc_eh.a=${gcc_runtime}"
  "crtbegin.o=${gcc_runtime}"
  "crtend.o=${gcc_runtime}"
  "crt2.o=LicenseRef-public-domain"
  "libmingw32.a=LicenseRef-public-domain"
  "libmingwex.a=${mingw_runtime} AND LicenseRef-see-notices"
  "libmsvcrt.a=${mingw_runtime}"
  "libkernel32.a=${mingw_runtime}"
  "libuser32.a=${mingw_runtime}"
  "libole32.a=${mingw_runtime}"
  "liboleaut32.a=${mingw_runtime}"
  "libuuid.a=${mingw_runtime}"
  "libpthread.a=MIT AND BSD-3-Clause")

function(brelmo_json_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# The Debian package and version of each of PATHS, as "path=package=version"
# entries; a file no package owns is left out.
function(brelmo_debian_origins paths out)
  execute_process(COMMAND dpkg-query -S ${paths} OUTPUT_VARIABLE owners ERROR_QUIET)
  string(REPLACE "\n" ";" owners "${owners}")
  set(origins)
  foreach(line IN LISTS owners)
    if(line MATCHES "^([^:, ]+)(:[^:, ]+)?: (.*)$")
      set(package "${CMAKE_MATCH_1}")
      set(path "${CMAKE_MATCH_3}")
      execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
                      OUTPUT_VARIABLE version ERROR_QUIET)
      list(APPEND origins "${path}=${package}=${version}")
    endif()
  endforeach()
  set(${out} "${origins}" PARENT_SCOPE)
endfunction()

function(brelmo_write_sbom file program map source_dir binary_dir version commit)
  brelmo_foreign_link_inputs("${map}" "${source_dir}" "${binary_dir}" parts)
  brelmo_debian_origins("${parts}" origins)
  get_filename_component(program_name "${program}" NAME)
  file(SHA256 "${program}" program_sha256)
  string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)  # from SOURCE_DATE_EPOCH when set

  set(packages "    {
      \"SPDXID\": \"SPDXRef-Program\",
      \"name\": \"Brelmo_pf\",
      \"versionInfo\": \"${version}\",
      \"primaryPackagePurpose\": \"APPLICATION\",
      \"packageFileName\": \"${program_name}\",
      \"downloadLocation\": \"NOASSERTION\",
      \"filesAnalyzed\": false,
      \"checksums\": [{\"algorithm\": \"SHA256\", \"checksumValue\": \"${program_sha256}\"}],
      \"licenseConcluded\": \"MIT\",
      \"licenseDeclared\": \"MIT\",
      \"copyrightText\": \"Copyright (c) 2026 The Brelmo_pf authors\"
    }")
  set(relationships "    {\"spdxElementId\": \"SPDXRef-DOCUMENT\", \"relationshipType\": \"DESCRIBES\", \"relatedSpdxElement\": \"SPDXRef-Program\"}")
  set(names)
  foreach(path IN LISTS parts)
    get_filename_component(name "${path}" NAME)
    if(name IN_LIST names)  # the same file name from two folders: one part
      continue()
    endif()
    list(APPEND names "${name}")
    set(licence)
    foreach(entry IN LISTS brelmo_part_licences)
      if(entry MATCHES "^([^=]+)=(.*)$" AND CMAKE_MATCH_1 STREQUAL name)
        set(licence "${CMAKE_MATCH_2}")
      endif()
    endforeach()
    if(NOT licence)
      message(FATAL_ERROR "the program contains ${name}, whose licence package/sbom.cmake "
                          "does not know: add it there and to THIRD-PARTY-NOTICES.txt")
    endif()
    set(package NOASSERTION)
    set(part_version NOASSERTION)
    foreach(origin IN LISTS origins)
      if(origin MATCHES "^([^=]+)=([^=]+)=(.*)$" AND CMAKE_MATCH_1 STREQUAL path)
        set(package "Debian package ${CMAKE_MATCH_2}")
        set(part_version "${CMAKE_MATCH_3}")
      endif()
    endforeach()
    string(MAKE_C_IDENTIFIER "${name}" id)
    string(REPLACE "_" "-" id "${id}")
    brelmo_json_string("${name}" name_json)
    brelmo_json_string("${package}" source_json)
    brelmo_json_string("${part_version}" version_json)
    string(APPEND packages ",
    {
      \"SPDXID\": \"SPDXRef-Part-${id}\",
      \"name\": ${name_json},
      \"versionInfo\": ${version_json},
      \"primaryPackagePurpose\": \"LIBRARY\",
      \"sourceInfo\": ${source_json},
      \"downloadLocation\": \"NOASSERTION\",
      \"filesAnalyzed\": false,
      \"licenseConcluded\": \"NOASSERTION\",
      \"licenseDeclared\": \"${licence}\",
      \"copyrightText\": \"NOASSERTION\",
      \"comment\": \"Linked statically into ${program_name}.\"
    }")
    string(APPEND relationships ",
    {\"spdxElementId\": \"SPDXRef-Program\", \"relationshipType\": \"CONTAINS\", \"relatedSpdxElement\": \"SPDXRef-Part-${id}\"}")
  endforeach()

  file(WRITE "${file}" "{
  \"spdxVersion\": \"SPDX-2.3\",
  \"dataLicense\": \"CC0-1.0\",
  \"SPDXID\": \"SPDXRef-DOCUMENT\",
  \"name\": \"Brelmo_pf-${version}\",
  \"documentNamespace\": \"https://spdx.org/spdxdocs/Brelmo_pf-${version}-${commit}\",
  \"creationInfo\": {
    \"created\": \"${created}\",
    \"creators\": [\"Tool: Brelmo_pf package/pack.cmake\"]
  },
  \"packages\": [
${packages}
  ],
  \"relationships\": [
${relationships}
  ],
  \"hasExtractedLicensingInfos\": [
    {
      \"licenseId\": \"LicenseRef-public-domain\",
      \"name\": \"Public domain\",
      \"extractedText\": \"The authors placed this code in the public domain: no conditions.\"
    },
    {
      \"licenseId\": \"LicenseRef-see-notices\",
      \"name\": \"Further notices\",
      \"extractedText\": \"Parts of this library carry licences of their own (gdtoa, Sun Microsystems, NetBSD, University of California); their notices are in THIRD-PARTY-NOTICES.txt, section 4.\"
    }
  ]
}
")
endfunction()
