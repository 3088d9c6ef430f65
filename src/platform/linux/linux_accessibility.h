#pragma once

#include "platform/accessibility.h"

#include <QString>

namespace vesk {

// Other applications' accessibility trees through AT-SPI2 (libatspi).
//
// libatspi keeps process-wide state and is not thread-safe, so every call into it, from any
// element and any thread, is serialised on one process-wide lock, and its D-Bus connection is moved
// off the default GLib main context (which Qt's main thread may iterate) onto a private one. Each
// read is bounded by the per-call timeout (atspi_set_timeout; 1 s until setCallTimeout); a failed
// or timed-out read gives an empty value.
//
// Trusted means the AT-SPI registry answers on the accessibility bus. requestTrust() turns the
// desktop's accessibility switch on (org.a11y.Status IsEnabled), which makes toolkits that expose
// their trees only on request (Qt, Chromium) start doing so.
//
// Roles are reported in the AX vocabulary the capture side stores; the mapping is the table
// `kRoleTable` in the source, plus two refinements: a text or entry with the multi-line state is
// "AXTextArea", a combo box that cannot be edited is "AXPopUpButton", and a container that is a
// direct child of the application is "AXWindow". Unlisted roles are containers: "AXGroup".
class LinuxAccessibility final : public Accessibility {
public:
    LinuxAccessibility();
    ~LinuxAccessibility() override;

    bool isTrusted() override;
    bool requestTrust() override;
    AccessibleElementPtr application(qint64 pid) override;
    AccessibleElementPtr focusedWindow(qint64 pid) override;
    AccessibleElementPtr focusedElement(qint64 pid) override;
    void setCallTimeout(std::chrono::milliseconds timeout) override;
    // Within a batch each element's role, name, states, children and extents, and each
    // process's application, are asked for once.
    std::unique_ptr<ReadBatch> beginReadBatch() override;
};

} // namespace vesk
