#pragma once
#include <string>

// The one file part of a multipart upload: the form field it goes under, the
// file name and content type announced for it, and its bytes.
struct MultipartFile {
    std::string field_name = "file";
    std::string file_name;
    std::string mime_type = "application/octet-stream";
    std::string data;
};
