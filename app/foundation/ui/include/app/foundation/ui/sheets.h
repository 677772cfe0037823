#pragma once

#include <platform/ui/alert.h>
#include <platform/ui/file_panels.h>
#include <platform/ui/window.h>

#include <any>
#include <functional>
#include <memory>

// Alerts and open and save panels shown as sheets through one operation. Each kind keeps the
// one sheet of its kind that is showing in a process-wide slot. Main thread only.

using QVSheetHandler = std::function<void(long response)>;

// Ends the window's sheet first when an alert is already showing. A missing window is a
// broken precondition.
void qv_showForWindow(const std::shared_ptr<platform::ui::Alert>& alert, const std::shared_ptr<platform::ui::Window>& window,
    QVSheetHandler completionHandler);
std::shared_ptr<platform::ui::Alert> qv_activeAlert();
// The block attached to an alert until its end.
QVSheetHandler qv_handler(const std::shared_ptr<platform::ui::Alert>& alert);
void setQv_handler(const std::shared_ptr<platform::ui::Alert>& alert, QVSheetHandler handler);
// The end of an alert shown this way: leaves the slot to a newer alert, calls and detaches the block.
void qv_alertDidEndReturnCodeContextInfo(const std::shared_ptr<platform::ui::Alert>& alert, long returnCode, const std::any& contextInfo);

void qv_showForWindow(const std::shared_ptr<platform::ui::SavePanel>& panel, const std::shared_ptr<platform::ui::Window>& window,
    QVSheetHandler completionHandler);
void qv_showForWindow(const std::shared_ptr<platform::ui::OpenPanel>& panel, const std::shared_ptr<platform::ui::Window>& window,
    QVSheetHandler completionHandler);
// One slot per panel class.
template <typename PanelType>
std::shared_ptr<PanelType> qv_activePanel();
template <>
std::shared_ptr<platform::ui::SavePanel> qv_activePanel<platform::ui::SavePanel>();
template <>
std::shared_ptr<platform::ui::OpenPanel> qv_activePanel<platform::ui::OpenPanel>();
