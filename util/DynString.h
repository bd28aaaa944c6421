// Heap string with doubling growth, always NUL-terminated.
#pragma once

// The capacity doubled as often as needed to reach at least `needed`, and always at least once.
unsigned growCapacity(unsigned capacity, unsigned needed);

class DynString {
public:
    explicit DynString(unsigned capacity);
    DynString(const char* s);
    DynString(const DynString& other);
    DynString& operator=(const DynString&) = delete;
    ~DynString();

    void assign(const DynString& other);
    // Replaces the contents by n characters; a NUL among them ends the copy and pads with NULs.
    void assign(const char* chars, unsigned n);
    void append(const char* chars, unsigned n);

    char* data;
    unsigned length;
    unsigned capacity;
};

DynString operator+(const DynString& a, const char* s);
