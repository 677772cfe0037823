/*
 * Lets the application delegate announce its launch and the pages and windows it opens without
 * knowing who listens; only the article call carries data, the URL that was opened.
 */
#pragma once

#include <platform/foundation/url.h>

// What the application delegate reports for analytics.
class AppDelegateEventDelegate {
public:
    virtual ~AppDelegateEventDelegate() = default;
    virtual void appDelegateDidFinishLaunching() = 0;
    virtual void appDelegateDidOpenPreferences() = 0;
    virtual void appDelegateDidOpenHelp() = 0;
    virtual void appDelegateDidOpenKnowledgeBase() = 0;
    virtual void appDelegateDidOpenWorkshopAndTraining() = 0;
    virtual void appDelegateDidOpenSupportPage() = 0;
    virtual void appDelegateDidOpenArticleWithURL(const platform::foundation::URL& url) = 0;
};
