#pragma once
// Common root of the program's settings, scan, transfer and wizard classes: it gives them a
// virtual destructor, so they can be owned and destroyed through a base pointer.

class TarnwickObject {
public:
    virtual ~TarnwickObject() = default;

protected:
    TarnwickObject() = default;
    TarnwickObject(const TarnwickObject&) = default;
    TarnwickObject& operator=(const TarnwickObject&) = default;
};
