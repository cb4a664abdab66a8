// Error objects thrown by the codec's thread layer; nothing catches them, so a failure ends the process.
#pragma once

class VlnException {
public:
    explicit VlnException(const char* message) : m_message(message) {}
    const char* message() const { return m_message; }

private:
    const char* m_message;
};

class VlnMutexException : public VlnException {
    using VlnException::VlnException;
};

class VlnConditionVariableException : public VlnException {
    using VlnException::VlnException;
};

class VlnThreadDispatcherException : public VlnException {
    using VlnException::VlnException;
};
