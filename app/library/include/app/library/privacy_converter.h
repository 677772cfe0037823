#pragma once

// The three numberings of privacy: the local one (QVKevraPrivacy), the server's (equal for 0
// to 3; the local-only 4 has none) and the kvb bundle's (public and reusable swapped). A
// value outside a table converts to 0.
class QVPrivacyConverter final {
public:
    static unsigned toRemote(unsigned privacy);
    static unsigned fromRemote(unsigned privacy);
    static unsigned kvbPrivacyFromKevraPrivacy(unsigned privacy);
    static unsigned kevraPrivacyFromKvbPrivacy(unsigned privacy);
};
