// An output stream that discards everything written to it, for logging that is compiled in but switched off.
#pragma once

#include <ostream>
#include <streambuf>

class VlnNullOutputStream : public std::ostream {
public:
    VlnNullOutputStream() : std::ostream(&m_discard) {}

private:
    // A buffer with no room: every write fails quietly and nothing is kept.
    class Discard : public std::streambuf {
    protected:
        int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    };
    Discard m_discard;
};
