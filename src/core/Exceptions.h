#pragma once
// The error types of the lower layers, grouped in four families. Each error's
// what() is exactly its message. They live together because they are data only.
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>

// A base whose what() is the stored message.
class MessageError : public std::exception {
  public:
    explicit MessageError(std::string text_) : message(std::move(text_)) {}
    const char* what() const noexcept override { return message.c_str(); }
    QString text() const { return QString::fromStdString(message); }
    std::string message;
};

// --- SQL table layer -------------------------------------------------------
class DatabaseHandlerException : public MessageError {
  public:
    using MessageError::MessageError;
};

class DatabaseHandlerColumnNotFoundException : public DatabaseHandlerException {
  public:
    explicit DatabaseHandlerColumnNotFoundException(
        QStringList columns_, const std::string& message_ = "folowing column(s) not found in table")
        : DatabaseHandlerException(message_), columns(std::move(columns_)) {}
    QStringList columns;
};

class DatabaseHandlerTableNotFoundException : public DatabaseHandlerException {
  public:
    explicit DatabaseHandlerTableNotFoundException(
        QString columns_, const std::string& message_ = "folowing table could not be found in database")
        : DatabaseHandlerException(message_), columns(std::move(columns_)) {}
    QString columns;
};

// --- WordPress client ------------------------------------------------------
// The three concrete WordPress errors do not derive from WordpressApiException:
// catching the family base catches none of them.
class WordpressApiException : public MessageError {
  public:
    WordpressApiException() : MessageError("") {}
};

class WordpressApiPostNotFound : public MessageError {
  public:
    explicit WordpressApiPostNotFound(
        long long id_, const std::string& message_ = "Post_id not found in your wordpress website")
        : MessageError(message_), id(id_) {}
    long long id;
};

class WordpressApiConnexionError : public MessageError {
  public:
    explicit WordpressApiConnexionError(
        const std::string& message_ = "cannot connect to your wordpress website")
        : MessageError(message_) {}
};

class WordpressApiLinkTagToPostError : public MessageError {
  public:
    explicit WordpressApiLinkTagToPostError(const std::string& message_ = "cannot link tags to post")
        : MessageError(message_) {}
};

// --- Content-type configuration --------------------------------------------
class ContentTypeConfigException : public MessageError {
  public:
    using MessageError::MessageError;
};

class ContentTypeConfigClassNotFoundException : public ContentTypeConfigException {
  public:
    explicit ContentTypeConfigClassNotFoundException(const std::string& class_name)
        : ContentTypeConfigException(class_name + " cant be found") {}
};

class ContentTypeConfigFileNotFound : public ContentTypeConfigException {
  public:
    explicit ContentTypeConfigFileNotFound(const std::string& class_name)
        : ContentTypeConfigException(class_name + " cant be found in directory api/contents/") {}
};

// --- Text completion -------------------------------------------------------
class TextCompletionError : public MessageError {
  public:
    explicit TextCompletionError(const std::string& message_)
        : MessageError("this error occured during completion: " + message_) {}
};

class TextCompletionApiError : public TextCompletionError {
  public:
    using TextCompletionError::TextCompletionError;
};

class TextCompletionTimeoutError : public TextCompletionError {
  public:
    using TextCompletionError::TextCompletionError;
};

class TextCompletionOpenAiError : public TextCompletionError {
  public:
    using TextCompletionError::TextCompletionError;
};

class TextCompletionInvalidRequestError : public TextCompletionError {
  public:
    using TextCompletionError::TextCompletionError;
};

// --- Prompt templates --------------------------------------------------------
// A prompt whose braces do not pair up, or a placeholder without a value.
class PromptTemplateError : public MessageError {
  public:
    using MessageError::MessageError;
};
