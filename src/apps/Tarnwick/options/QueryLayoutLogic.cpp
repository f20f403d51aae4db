/*
 * Rules that tie the enabled flag (sent) and the default flag (applied) of layout keys together.
 * Every change goes through SetEnabled and SetDefault on the given layout.
 */
#include "options/QueryLayoutLogic.h"

#include <array>

namespace tarnwick::app {

namespace {

// The sequence key that takes its members along when it is switched off or unapplied.
const DcmTagKey kStepSequence(0x0040, 0x0100);
// The seven member keys of that sequence that are cleared together with it.
const std::array<DcmTagKey, 7> kStepMembers{{{0x0040, 0x0001}, {0x0040, 0x0002}, {0x0040, 0x0003}, {0x0008, 0x0060},
                                             {0x0040, 0x0006}, {0x0040, 0x0010}, {0x0040, 0x0009}}};

} // namespace

bool QueryLayoutApplyNeedsConfirmation(const DcmTagKey& tag)
{
    // Date and time keys are the only ones that need confirmation.
    return DcmBaseQueryLayout::IsDateTimeKey(tag);
}

void QueryLayoutSetEnabled(DcmBaseQueryLayout& layout, const DcmTagKey& tag, bool enabled)
{
    layout.SetEnabled(tag, enabled);
    if (enabled)
        return;
    // A key that is not sent cannot stay applied.
    layout.SetDefault(tag, false);
    if (tag == kStepSequence) {
        // Members are both switched off and unapplied, just like the sequence itself.
        for (const DcmTagKey& member : kStepMembers) {
            layout.SetEnabled(member, false);
            layout.SetDefault(member, false);
        }
    }
}

void QueryLayoutSetApply(DcmBaseQueryLayout& layout, const DcmTagKey& tag, bool apply)
{
    layout.SetDefault(tag, apply);
    if (apply) {
        // Applying a key that was not sent switches sending on as well.
        layout.SetEnabled(tag, true);
        return;
    }
    // Unapplying the sequence unapplies its members but leaves them enabled.
    if (tag == kStepSequence) {
        for (const DcmTagKey& member : kStepMembers)
            layout.SetDefault(member, false);
    }
}

QString QueryLayoutComment(const DcmTagKey& tag)
{
    // Only these two keys get a comment; every other key gets an empty string.
    if (tag == DcmTagKey(0x0040, 0x0002))
        return QStringLiteral("-> StudyDate (0008,0020)");
    if (tag == DcmTagKey(0x0040, 0x0003))
        return QStringLiteral("-> StudyTime (0008,0030)");
    return QString();
}

} // namespace tarnwick::app
