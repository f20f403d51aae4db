#pragma once
// The template of generated accession numbers: prefix, optional local date and time,
// optional user name, suffix.
#include "LocalClock.h"

#include <QString>

class DcmAccessionNumberFormat {
public:
    DcmAccessionNumberFormat() = default;
    DcmAccessionNumberFormat(const DcmAccessionNumberFormat&) = default;
    DcmAccessionNumberFormat& operator=(const DcmAccessionNumberFormat&) = default;
    virtual ~DcmAccessionNumberFormat() = default;

    // A new number; reads the clock and the user name anew on every call.
    QString GetAccessionNumber(const tarnwick::LocalClock& clock = {}) const;

    const QString& GetPrefix() const { return prefix; }
    void SetPrefix(const QString& value) { prefix = value; }
    const QString& GetSuffix() const { return suffix; }
    void SetSuffix(const QString& value) { suffix = value; }
    bool GetUseDateTime() const { return useDateTime; }
    void SetUseDateTime(bool value) { useDateTime = value; }
    bool GetUseUserName() const { return useUserName; }
    void SetUseUserName(bool value) { useUserName = value; }

    QString prefix;
    QString suffix;
    bool useDateTime = false;
    bool useUserName = false;
};
