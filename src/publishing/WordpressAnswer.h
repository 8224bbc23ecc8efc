#pragma once
#include <QString>

// What the site answered to the latest request of a client, kept so that a
// caller whose operation reported only false or an empty record can tell the
// user why: the site was not reached, refused the credentials, lost the post...
struct WordpressAnswer {
    bool reached = false;    // an HTTP answer came back
    long status = 0;         // its status
    QString code;            // WordPress's error code ("rest_post_invalid_id"), when it sent one
    QString message;         // WordPress's error message, or what was wrong with the answer
    QString transport_error; // why no answer came back

    bool is_not_found() const { return reached && (status == 404 || status == 410); }
};
