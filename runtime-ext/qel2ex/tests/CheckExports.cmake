# Checks that the library's dynamic symbol table defines every published function (nm -DC, defined
# text symbols only). Run as: cmake -DLIBRARY=<file> -P CheckExports.cmake
execute_process(COMMAND nm -DC --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
# Every line, the first too, starts after a line end.
set(symbols "\n${symbols}")
if(failed)
  message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
set(expected
  "GetEthernetCount" "GetEthernetMac" "RegCreateItem" "RegReadString" "RegWriteString"
  "deskey" "des" "deslen" "des2key" "des3key" "Ddes" "Ddeslen" "D2des" "D2deslen" "D3des" "D3deslen"
  "makekey" "make2key" "make3key"
  "Analyse_Code(std::ostream*, ...)" "Analyse_Virtual(std::ostream*, unsigned char*, int, ...)"
  "Excel::getString(int, int, int)" "ExcelDataBase::Open(char const*)" "Web::setSrc(char const*)")
set(missing "")
foreach(name ${expected})
  string(REGEX REPLACE "([][()*+.?^$|\\\\])" "\\\\\\1" pattern "${name}")
  if(NOT symbols MATCHES "\n[0-9a-f]+ [TW] ${pattern}\n")
    list(APPEND missing "${name}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not exported: ${missing}")
endif()
