#pragma once
// One remote application entity as the user configured it (a PACS, a worklist server, any
// storage destination).
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctypes.h>

#include <QString>
#include <string>

class DcmStation {
public:
    // Room for an AE title of at most 16 bytes and its terminating zero.
    static constexpr size_t kAeTitleSize = 17;

    DcmStation();
    DcmStation(const DcmStation& other);
    DcmStation& operator=(const DcmStation& other);

    // Alias and host exact, AE title byte for byte, port, syntax and all five flags.
    bool operator==(const DcmStation& other) const;
    bool operator!=(const DcmStation& other) const { return !(*this == other); }

    // The alias; with details followed by ", host: ", ", port: " and ", aet: " parts.
    std::string GetDescription(bool withDetails) const;

    const QString& GetAlias() const { return alias; }
    void SetAlias(const QString& value) { alias = value; }
    const char* GetAeTitle() const { return aeTitle; }
    // Keeps at most the first 16 bytes.
    void SetAeTitle(const char* value);
    void SetAeTitle(const std::string& value) { SetAeTitle(value.c_str()); }
    const QString& GetHost() const { return host; }
    void SetHost(const QString& value) { host = value; }
    Uint16 GetPort() const { return port; }
    void SetPort(Uint16 value) { port = value; }
    Sint32 GetTransferSyntax() const { return transferSyntax; }
    void SetTransferSyntax(Sint32 value) { transferSyntax = value; }
    bool IsStorageScp() const { return isStorageScp; }
    void SetStorageScp(bool value) { isStorageScp = value; }
    bool IsQueryScp() const { return isQueryScp; }
    void SetQueryScp(bool value) { isQueryScp = value; }
    bool IsWorklistScp() const { return isWorklistScp; }
    void SetWorklistScp(bool value) { isWorklistScp = value; }
    bool IsMppsScp() const { return isMppsScp; }
    void SetMppsScp(bool value) { isMppsScp = value; }
    bool IsCommitmentScp() const { return isCommitmentScp; }
    void SetCommitmentScp(bool value) { isCommitmentScp = value; }

    QString alias;
    char aeTitle[kAeTitleSize];
    QString host;
    Uint16 port = 0;
    // The toolkit's E_TransferSyntax number; -1: every instance keeps its own syntax.
    Sint32 transferSyntax = -1;
    bool isStorageScp = false;
    bool isQueryScp = false;
    bool isWorklistScp = false;
    bool isMppsScp = false;
    bool isCommitmentScp = false;
};

// Bounded copy of an AE title into a 17-byte field: at most 16 bytes, always terminated.
void CopyAeTitle(char (&target)[DcmStation::kAeTitleSize], const char* source);
