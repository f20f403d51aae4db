/*
 * Converts between the stored configuration and the values the advanced page edits, decides which
 * controls those values enable, and runs the reset of the status database. LoadAdvancedValues
 * turns any stored value the page has no control for into "none" (-1) or the default mode.
 * StoreAdvancedValues then leaves that stored field as it was wherever the page chose nothing, so
 * an unknown value survives a load followed by a store.
 */
#include "options/AdvancedPageRules.h"

#include "options/OptionsPage.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Status/TarnwickStatus.h"

#include <algorithm>

namespace tarnwick::app {

QStringList LogModeEntries()
{
    return {QStringLiteral("ROLLING"), QStringLiteral("DAILY")};
}

QStringList LogLevelEntries()
{
    return {QStringLiteral("TRACE"), QStringLiteral("DEBUG"), QStringLiteral("INFO"), QStringLiteral("WARN"),
            QStringLiteral("ERROR"), QStringLiteral("FATAL"), QStringLiteral("OFF")};
}

int LogLevelIndex(int logLevel)
{
    // Only the seven multiples of 10000 from 0 to 60000 have an entry: 30000 gives 3 (WARN), while
    // 25000 or -10000 give -1.
    if (logLevel < 0 || logLevel > 60000 || logLevel % 10000 != 0)
        return -1;
    return logLevel / 10000;
}

int LogLevelValue(int index, int storedLogLevel)
{
    // -1, or any index outside the seven entries, keeps the stored level, so a 25000 loaded as -1
    // is stored again as 25000.
    if (index < 0 || index > 6)
        return storedLogLevel;
    return index * 10000;
}

AdvancedEnabling ComputeAdvancedEnabling(const AdvancedValues& v)
{
    AdvancedEnabling e;
    // Only log mode 1 switches the size control off; mode 0 leaves it on.
    e.logMaxSize = v.logMode != 1;
    e.disclaimerType = v.insertDisclaimer;
    e.configureDisclaimer = v.insertDisclaimer;
    e.configureAttributes = v.modifyAttributes;
    return e;
}

AdvancedValues LoadAdvancedValues(const CTarnwickConfiguration& c)
{
    AdvancedValues v;
    v.insertDisclaimer = c.insertdisclaimer;
    // A stored type of 2 loads as -1 (no radio chosen), and StoreAdvancedValues then leaves the 2
    // in place.
    v.disclaimerType = c.disclaimertype == 0 || c.disclaimertype == 1 ? c.disclaimertype : -1;
    v.modifyAttributes = c.modifyattributes;
    // Any stored mode but 1 is shown, and stored again, as 0.
    v.logMode = c.logmode == 1 ? 1 : 0;
    v.logLevelIndex = LogLevelIndex(c.loglevel);
    v.logMaxSize = c.logmaxsize;
    v.logMaxCount = c.logmaxcount;
    v.logDatabase = c.logdatabase;
    return v;
}

void StoreAdvancedValues(const AdvancedValues& v, CTarnwickConfiguration& c)
{
    c.insertdisclaimer = v.insertDisclaimer;
    if (v.disclaimerType >= 0)
        c.disclaimertype = v.disclaimerType;
    c.modifyattributes = v.modifyAttributes;
    c.logmode = v.logMode;
    c.loglevel = LogLevelValue(v.logLevelIndex, c.loglevel);
    c.logmaxsize = v.logMaxSize;
    c.logmaxcount = v.logMaxCount;
    c.logdatabase = v.logDatabase;
}

DatabaseResetResult ResetStatusDatabase(OptionsContext& context, const std::function<bool()>& ask)
{
    const auto busy = [&context] { return !context.mediaBusy || context.mediaBusy(); };
    // The database is checked before the media, so without a status database the result is
    // NoDatabase even while media are busy.
    if (context.status == nullptr)
        return DatabaseResetResult::NoDatabase;
    if (busy())
        return DatabaseResetResult::MediaBusy;
    if (!ask || !ask())
        return DatabaseResetResult::Declined;
    if (busy())
        return DatabaseResetResult::MediaBusy;
    if (!context.status->ResetDatabase())
        return DatabaseResetResult::Failed;
    context.refresh = true;
    return DatabaseResetResult::Done;
}

} // namespace tarnwick::app
