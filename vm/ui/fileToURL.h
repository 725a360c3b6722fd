// File-to-URL mapping (fileToURL_ family): what the front end is told for a
// name that denotes an image or another file, and the secure lookup that
// decides which local files the runtime serves when the front end asks.
#pragma once

#include <string>

#include "qbx_export.h"

// Prefix of the URLs of runtime-served files.
#define UIC_FT2_PREFIX "__VM__/"
// Image extensions tried after a bare name.
#define FILETOURL_EXTENSIONS ".svg;.SVG;.png;.PNG;.gif;.GIF;.jpg;.JPG;.tif;.TIF;.tiff;.TIFF;.bmp;.BMP;.ico;.ICO"

// Sets the mode (web mode needs the QBX_PUBLIC_... and QBX_PRIVATE_...
// settings) and loads the image-to-font maps of the image path.
QBX_EXTERN_C_BEGIN
QBX_API void fileToURL_init(int webMode, int resolve, int served);
QBX_EXTERN_C_END
// The name the front end should use; the name itself before initialisation.
QBX_API std::string fileToURL(const std::string& name);
// Releases the cache, maps and served table (and, in web mode, the private
// links and directory). The module is not initialised afterwards.
QBX_EXTERN_C_BEGIN
QBX_API void fileToURL_exit(void);
QBX_EXTERN_C_END
// The local file behind a served URL path, or false.
QBX_API bool fileToURL_u2f(const std::string& path, std::string& local);

// Percent-encodes every byte outside letters, digits and "-./_~"; false when
// the result would exceed 4095 bytes.
QBX_API bool urlEncodePath(const std::string& path, std::string& out);

// The secure lookup of a file the front end asks for (see the rules at
// secureFindImage in fileToURL.cpp). pathList null or empty: no path list.
QBX_API bool secureFindImage(std::string& out, const std::string& name, const char* pathList,
                             const char* extensions);
// 0 found (out set) or refused (out empty), -1 not found.
QBX_API int findWebComponent(std::string& out, const std::string& name);
// A "wkz://" name in the browser-client directory.
QBX_API bool findWkzFile(std::string& out, const std::string& name);

// Web-mode file hooks: 0 or an error number.
QBX_API int putFileN(const char* local, const char* remote);
QBX_API int getFileN(const char* local, const char* remote);

QBX_EXTERN_C_BEGIN
// __qbx_ui_secureFindImage(name, path, extensions) -> file name or NULL.
QBX_API int qbx_ui_secureFindImage(int argc);
// ui.Interface.filenameToURI(name) -> fileToURL(name) once the driver is connected.
QBX_API int Interface_C_filenameToURI(int argc);
QBX_EXTERN_C_END
