#pragma once
#include "core/Exceptions.h"

// A generated picture that could not be fetched from the address the image
// service gave for it: no answer, too slow, too large or not an http(s) address.
class ImageDownloadError : public MessageError {
  public:
    using MessageError::MessageError;
};
