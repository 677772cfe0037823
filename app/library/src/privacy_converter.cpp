/*
 * Maps privacy numbers: the remote pair passes 0 to 3 and zeroes the rest, the other pair swaps 0
 * and 1.
 */
#include <app/library/privacy_converter.h>

unsigned QVPrivacyConverter::toRemote(unsigned privacy)
{
    return privacy <= 3 ? privacy : 0;
}

unsigned QVPrivacyConverter::fromRemote(unsigned privacy)
{
    return privacy <= 3 ? privacy : 0;
}

unsigned QVPrivacyConverter::kvbPrivacyFromKevraPrivacy(unsigned privacy)
{
    switch (privacy) {
    case 0:
        return 1;
    case 1:
        return 0;
    case 2:
    case 3:
    case 4:
        return privacy;
    // Values above 4 don't survive a round trip: 7 becomes 0, which converts back to 1.
    default:
        return 0;
    }
}

unsigned QVPrivacyConverter::kevraPrivacyFromKvbPrivacy(unsigned privacy)
{
    // The swap is its own inverse.
    return kvbPrivacyFromKevraPrivacy(privacy);
}
