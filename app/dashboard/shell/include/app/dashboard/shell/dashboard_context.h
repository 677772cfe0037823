#pragma once

#include <app/foundation/async/observable.h>

#include <memory>
#include <string>
#include <variant>

// The toolbar's share of the home screen's state; every change of a value notifies the
// observers, in the order they registered. Main thread only.
class ToolbarContextProtocol {
public:
    virtual ~ToolbarContextProtocol() = default;
    virtual bool isSearchActive() const = 0;
    virtual void setIsSearchActive(bool active) = 0;
    virtual const std::string& searchTerm() const = 0;
    virtual void setSearchTerm(const std::string& term) = 0;
    virtual bool isLocalViewActive() const = 0;
    virtual void setIsLocalViewActive(bool active) = 0;
    // The block hears every change; it stays registered while the token is held.
    [[nodiscard]] virtual std::any observe(std::function<void(ToolbarContextProtocol&)> block) = 0;
};

// The home screen's shared state: the active sidebar location, which nobody observes, and
// the toolbar's context. The split router owns it.
class DashboardContext final {
public:
    // The active sidebar location.
    class ViewKind final {
    public:
        static ViewKind folder(std::string uuid) { return ViewKind(Folder { std::move(uuid) }); }
        static ViewKind syncedKevras() { return ViewKind(Synced {}); }
        static ViewKind ownedByMe() { return ViewKind(OwnedByMe {}); }
        static ViewKind sharedWithMe() { return ViewKind(SharedWithMe {}); }
        static ViewKind localKevras() { return ViewKind(Local {}); }

        bool isFolder() const { return std::holds_alternative<Folder>(m_value); }
        bool isLocalKevras() const { return std::holds_alternative<Local>(m_value); }
        // The folder's UUID; empty for the other locations.
        std::string folderUUID() const { return isFolder() ? std::get<Folder>(m_value).uuid : std::string(); }
        // Folders compare by UUID, letter case included.
        bool operator==(const ViewKind&) const = default;

    private:
        struct Folder {
            std::string uuid;
            bool operator==(const Folder&) const = default;
        };
        struct Synced {
            bool operator==(const Synced&) const = default;
        };
        struct OwnedByMe {
            bool operator==(const OwnedByMe&) const = default;
        };
        struct SharedWithMe {
            bool operator==(const SharedWithMe&) const = default;
        };
        struct Local {
            bool operator==(const Local&) const = default;
        };
        using Value = std::variant<Folder, Synced, OwnedByMe, SharedWithMe, Local>;
        explicit ViewKind(Value value) : m_value(std::move(value)) {}
        Value m_value;
    };

    class ToolbarContext final : public ToolbarContextProtocol, public ObservableImplementor<ToolbarContext> {
    public:
        bool isSearchActive() const override { return m_isSearchActive; }
        void setIsSearchActive(bool active) override { assign(m_isSearchActive, active); }
        const std::string& searchTerm() const override { return m_searchTerm; }
        void setSearchTerm(const std::string& term) override { assign(m_searchTerm, term); }
        bool isLocalViewActive() const override { return m_isLocalViewActive; }
        void setIsLocalViewActive(bool active) override { assign(m_isLocalViewActive, active); }
        std::any observe(std::function<void(ToolbarContextProtocol&)> block) override
        {
            return ObservableImplementor<ToolbarContext>::observe([block = std::move(block)](ToolbarContext& context) { block(context); });
        }

    private:
        template <typename T>
        void assign(T& field, const T& value)
        {
            if (field == value)
                return;
            field = value;
            notifyObservers();
        }

        bool m_isSearchActive = false;
        std::string m_searchTerm;
        bool m_isLocalViewActive = false;
    };

    const ViewKind& viewKind() const { return m_viewKind; }
    void setViewKind(ViewKind viewKind) { m_viewKind = std::move(viewKind); }
    const std::shared_ptr<ToolbarContextProtocol>& toolbarContext() const { return m_toolbarContext; }

private:
    ViewKind m_viewKind = ViewKind::syncedKevras();
    const std::shared_ptr<ToolbarContextProtocol> m_toolbarContext = std::make_shared<ToolbarContext>();
};
