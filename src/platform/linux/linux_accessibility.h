#pragma once

#include "platform/accessibility.h"

#include <QString>

#include <functional>

namespace vesk {

// Other applications' accessibility trees, read from the AT-SPI 2 D-Bus interfaces of the
// accessibility bus through libdbus, on a private connection of this process's own (libatspi asks
// for children one by one and for states again on every test).
//
// Each read is one call, bounded by the call limit of its thread (AccessibilityCallLimit); a failed
// or timed-out read gives an empty value. Calls are thread-safe. Inside a read batch (what a snapshot
// opens) answers are shared and asked for ahead: an element's children come with one GetChildren,
// and when a walk reaches an element, the role and name (or the children) of the next siblings are
// asked for at once as pending calls, so that one wait covers a row of them. Beyond the batch are
// kept the interfaces an object implements, which are fixed for its lifetime, and, while batches
// come at least every two minutes, the roles, names and empty lists of children read: this process
// then listens to the tree's change events (registering with the AT-SPI registry, which makes
// toolkits send them), and any event from an application drops everything kept of it, so a window
// at rest costs its extents and states only.
//
// Trusted means the AT-SPI registry answers on the accessibility bus; denied, that the desktop
// answered there is no bus or no registry on it; unanswered, that no answer came in time.
// requestTrust() turns the desktop's accessibility switch on (org.a11y.Status IsEnabled), which
// makes toolkits that expose their trees only on request (Qt, Chromium) start doing so.
//
// Roles are reported in the AX vocabulary the capture side stores (see atspiAxRole).
//
// The pieces, in namespace atspi: the connection with its kept answers (atspi_bus.h), one call and
// the readers of its reply (atspi_call.h), the read batch and the attribute reads that share its
// answers (atspi_read_batch.h), and the element over an object on the bus (atspi_element.h).
class LinuxAccessibility final : public Accessibility {
public:
    LinuxAccessibility();
    ~LinuxAccessibility() override;

    AccessibilityAccess access() override;
    bool requestTrust() override;
    AccessibleElementPtr application(qint64 pid) override;
    AccessibleElementPtr focusedWindow(qint64 pid) override;
    AccessibleElementPtr focusedElement(qint64 pid) override;
    // Within a batch each element's role, name, states, children and extents, and each
    // process's application, are asked for once.
    std::unique_ptr<ReadBatch> beginReadBatch() override;
    // Listens to the bus's text-changed events while any watch lives (atspi::Bus::watchTexts).
    std::unique_ptr<TextWatch> watchTexts(const QList<AccessibleElementPtr>& elements) override;

    // Calls sent on the accessibility bus by this process so far, and the round trips among them:
    // the waits for a reply while no other call was out (a wait behind other calls overlaps with
    // them); for the capture benchmark.
    struct Traffic {
        qint64 calls = 0;
        qint64 waits = 0;
    };
    static Traffic traffic();
};

// The AX role string of an AT-SPI role: the table `kRoleTable` in the source, plus three
// refinements: a text or entry with the multi-line state is "AXTextArea", a combo box that cannot
// be edited "AXPopUpButton", and an unlisted role whose element is a direct child of the
// application "AXWindow" (else "AXGroup"). `hasState` and `childOfApplication` are asked only when
// the role needs them.
QString atspiAxRole(int atspiRole, const std::function<bool(int state)>& hasState,
                    const std::function<bool()>& childOfApplication);

} // namespace vesk
