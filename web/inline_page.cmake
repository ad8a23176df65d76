# Puts the page together: index.html with style.css, zip.js, dos_view.js,
# app.js and the two modules (MODULE, the modern flow's, and DOS_MODULE,
# dvx itself, each with its WebAssembly inside it) in place of their markers.
# cmake -DSOURCE_DIR=web -DMODULE=dvx_web.js -DDOS_MODULE=dvx_dos.js -DOUTPUT=dvx.html
#   -DVERSION=x -P inline_page.cmake
cmake_minimum_required(VERSION 3.20)
file(READ ${SOURCE_DIR}/index.html page)
file(READ ${SOURCE_DIR}/style.css style)
file(READ ${SOURCE_DIR}/zip.js zip)
file(READ ${SOURCE_DIR}/app.js app)
file(READ ${MODULE} module)
file(READ ${SOURCE_DIR}/dos_view.js dos)
file(READ ${DOS_MODULE} dos_module)
# Text inside a script element ends at the first "</script": none may hold it.
foreach(part zip app module dos dos_module)
  string(TOLOWER "${${part}}" lower)
  string(FIND "${lower}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} holds </script and cannot be put inside the page")
  endif()
endforeach()
# string(REPLACE) rather than configure_file: the scripts hold ${...} and @.
string(REPLACE "/*@STYLE@*/" "${style}" page "${page}")
string(REPLACE "/*@MODULE@*/" "${module}" page "${page}")
string(REPLACE "/*@DOS_MODULE@*/" "${dos_module}" page "${page}")
string(REPLACE "/*@ZIP@*/" "${zip}" page "${page}")
string(REPLACE "/*@DOS@*/" "${dos}" page "${page}")
string(REPLACE "/*@APP@*/" "${app}" page "${page}")
string(REPLACE "@DVX_VERSION@" "${VERSION}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
