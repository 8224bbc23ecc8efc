#pragma once
#include "core/Exceptions.h"

// A content's picture that may not be published: outside the content's own
// picture folder, missing, not a regular file, or too large.
class PictureFileError : public MessageError {
  public:
    using MessageError::MessageError;
};
