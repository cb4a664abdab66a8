// One exclusive-access token (video or audio): playback, capture and the codec exclude one another through it.
#pragma once

namespace com_velnor_kdt_DriverHelpers {

// Both operations are atomic and safe from any thread. The owner is any stable address of the caller.
class ExclusiveAccessInterface {
public:
    virtual ~ExclusiveAccessInterface() = default;

    // False while anyone holds the token, the same owner included.
    virtual bool take(const void* owner) = 0;
    // False unless `owner` holds the token.
    virtual bool release(const void* owner) = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
