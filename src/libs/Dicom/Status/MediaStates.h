#pragma once
// Rules about the media states the status database records.
#include "TarnwickStatus.h"

// Whether a state means a worker is (or should be) busy with the medium: a medium left in one
// when no worker runs was abandoned.
inline bool IsRunningState(int state)
{
    switch (state) {
    case TarnwickStatus::DETECTED:
    case TarnwickStatus::SCANNING:
    case TarnwickStatus::PROCESSING:
    case TarnwickStatus::SENDING:
    case TarnwickStatus::UPDATE:
        return true;
    default:
        return false;
    }
}
