/*
 * Holds what the program takes out of or changes in its own environment, and puts it back for
 * programs it launches. ClaimSessionBus moves the bus address into SavedAddress.
 * HideFromLaunchedPrograms records variables. Both New functions replay the address first, then
 * each record in order, so the last record of a name wins.
 */
#include "platform/session_bus.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace mev {

namespace {

// Empty until ClaimSessionBus finds the variable set.
std::string& SavedAddress()
{
    static std::string address;
    return address;
}

// Each hidden variable with the value launched programs get, if any.
std::vector<std::pair<std::string, std::optional<std::string>>>& Hidden()
{
    static std::vector<std::pair<std::string, std::optional<std::string>>> names;
    return names;
}

} // namespace

GDBusConnection* ClaimSessionBus()
{
    static GDBusConnection* connection = nullptr;
    static bool claimed = false;
    if (claimed)
        return connection;
    // Set before connecting, so the claim runs once even when no bus is found and connection stays
    // nullptr.
    claimed = true;
    // GLib keeps this connection for the whole process: later calls get it back without
    // looking at the environment again.
    connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Removed only after connecting, since GLib reads the address from the environment to connect.
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
        SavedAddress() = address;
        g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    return connection;
}

void HideFromLaunchedPrograms(const char* name, const char* original)
{
    Hidden().emplace_back(name, original != nullptr ? std::optional<std::string>(original) : std::nullopt);
}

GAppLaunchContext* NewLaunchContext()
{
    GAppLaunchContext* context = g_app_launch_context_new();
    if (!SavedAddress().empty())
        g_app_launch_context_setenv(context, "DBUS_SESSION_BUS_ADDRESS", SavedAddress().c_str());
    for (const auto& [name, original] : Hidden()) {
        if (original)
            g_app_launch_context_setenv(context, name.c_str(), original->c_str());
        else
            g_app_launch_context_unsetenv(context, name.c_str());
    }
    return context;
}

char** NewLaunchEnvironment()
{
    char** environment = g_get_environ();
    if (!SavedAddress().empty())
        environment = g_environ_setenv(environment, "DBUS_SESSION_BUS_ADDRESS", SavedAddress().c_str(), TRUE);
    for (const auto& [name, original] : Hidden()) {
        environment = original ? g_environ_setenv(environment, name.c_str(), original->c_str(), TRUE)
                               : g_environ_unsetenv(environment, name.c_str());
    }
    return environment;
}

} // namespace mev
