// The window's repaints are paced by the display's refresh, which the
// framework learns from the system's graphics factory (one thread per
// monitor waits for its vertical blank). JUCE 7.0.5 uses the factory without
// looking whether it came: where the system makes none (no graphics driver
// in the session; Wine, now and then, while its 3D back end starts under
// load), the program crashed as its window opened. This definition takes the
// import library's place at link time. It asks the system's own factory, and
// where there is none hands out one of its own: one adapter whose outputs are
// the desktop's monitors and whose refresh is a 60 Hz timer, so that the
// window opens and repaints all the same.
#if defined(_WIN32)

#include "core/RunLog.h"

#include <windows.h>

#include <dxgi.h>

#include <atomic>
#include <vector>

namespace
{
// About a refresh of the usual 60 Hz displays: the window redraws no later.
constexpr DWORD refreshIntervalMs = 16;

/** Counts its references; the parts of the interface that nothing asks of
    a factory made only to pace repaints say that they are not there. */
template <typename Interface> class PacingObject : public Interface
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDXGIObject) || iid == __uuidof(Interface))
        {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID, void** parent) override
    {
        if (parent != nullptr)
            *parent = nullptr;
        return E_NOTIMPL;
    }

protected:
    virtual ~PacingObject() = default;

private:
    std::atomic<ULONG> references{1};
};

/** One monitor of the desktop, its vertical blank a timer's tick. */
class PacedOutput final : public PacingObject<IDXGIOutput>
{
public:
    explicit PacedOutput(HMONITOR monitorToPace) : monitor(monitorToPace) {}

    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) override
    {
        MONITORINFOEXW info{};
        info.cbSize = sizeof(info);
        if (desc == nullptr || !GetMonitorInfoW(monitor, &info))
            return E_INVALIDARG;
        *desc = {};
        static_assert(sizeof(desc->DeviceName) == sizeof(info.szDevice));
        memcpy(desc->DeviceName, info.szDevice, sizeof(desc->DeviceName));
        desc->DesktopCoordinates = info.rcMonitor;
        desc->AttachedToDesktop = TRUE;
        desc->Rotation = DXGI_MODE_ROTATION_IDENTITY;
        desc->Monitor = monitor;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE WaitForVBlank() override
    {
        Sleep(refreshIntervalMs);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT, UINT, UINT*, DXGI_MODE_DESC*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindClosestMatchingMode(const DXGI_MODE_DESC*, DXGI_MODE_DESC*,
                                                      IUnknown*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE TakeOwnership(IUnknown*, WINBOOL) override { return E_NOTIMPL; }
    void STDMETHODCALLTYPE ReleaseOwnership() override {}
    HRESULT STDMETHODCALLTYPE GetGammaControlCapabilities(DXGI_GAMMA_CONTROL_CAPABILITIES*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetGammaControl(const DXGI_GAMMA_CONTROL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGammaControl(DXGI_GAMMA_CONTROL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDisplaySurface(IDXGISurface*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDisplaySurfaceData(IDXGISurface*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS*) override { return E_NOTIMPL; }

private:
    HMONITOR monitor;
};

/** The desktop's monitors, as they are when the framework asks. */
class PacedAdapter final : public PacingObject<IDXGIAdapter>
{
public:
    HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** output) override
    {
        if (output == nullptr)
            return E_INVALIDARG;
        *output = nullptr;
        std::vector<HMONITOR> monitors;
        EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL
            {
                reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&monitors));
        if (index >= monitors.size())
            return DXGI_ERROR_NOT_FOUND;
        *output = new PacedOutput(monitors[index]);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) override
    {
        if (desc == nullptr)
            return E_INVALIDARG;
        *desc = {};
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID, LARGE_INTEGER*) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
};

class PacingFactory final : public PacingObject<IDXGIFactory>
{
public:
    HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** adapter) override
    {
        if (adapter == nullptr)
            return E_INVALIDARG;
        *adapter = nullptr;
        if (index > 0)
            return DXGI_ERROR_NOT_FOUND;
        *adapter = new PacedAdapter();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown*, DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter(HMODULE, IDXGIAdapter**) override { return E_NOTIMPL; }
};

using CreateFactory = HRESULT(WINAPI*)(REFIID, void**);

/** The system's own function, looked up at run time, so that a program
    without the system's library still starts; null when there is none. */
CreateFactory systemCreateFactory()
{
    static const auto function = []() -> CreateFactory
    {
        const auto library = LoadLibraryW(L"dxgi.dll");
        if (library == nullptr)
            return nullptr;
        return reinterpret_cast<CreateFactory>(
            reinterpret_cast<void*>(GetProcAddress(library, "CreateDXGIFactory")));
    }();
    return function;
}
} // namespace

extern "C" HRESULT WINAPI CreateDXGIFactory(REFIID iid, void** factory)
{
    if (factory == nullptr)
        return E_POINTER;
    *factory = nullptr;

    HRESULT result = DXGI_ERROR_UNSUPPORTED;
    if (const auto create = systemCreateFactory(); create != nullptr)
    {
        result = create(iid, factory);
        if (SUCCEEDED(result) && *factory != nullptr)
            return result;
        *factory = nullptr;
    }
    if (iid != __uuidof(IDXGIFactory))
        return result;

    if (auto* log = RunLog::getCurrent())
        log->writeFact(
            "Display refresh",
            juce::String::formatted("no graphics factory (0x%08lx): repaints paced by a %lu ms timer",
                                    static_cast<unsigned long>(result),
                                    static_cast<unsigned long>(refreshIntervalMs)));
    *factory = static_cast<IDXGIFactory*>(new PacingFactory());
    return S_OK;
}

#endif
