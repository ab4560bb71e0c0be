#!/usr/bin/env python3
"""Checks the capture ABI header of the Win32 backend against the Windows SDK.

Usage: check_capture_abi.py <our header> <SDK include folder>

The SDK include folder is Include/<version> of the Microsoft.Windows.SDK.CPP
NuGet package (restore tools/windows-sdk to get it). For every interface our
header declares, the IID and the order of its methods must be the SDK's.
Prints one line per difference and exits 1 when there is any.
"""
import pathlib
import re
import sys

# Our name -> (SDK header, the SDK's name of the interface).
SDK_NAMES = {
    "IClosable": ("winrt/windows.foundation.h", "IClosable"),
    "IDirect3DDevice": ("winrt/windows.graphics.directx.direct3d11.h", "IDirect3DDevice"),
    "IDirect3DDxgiInterfaceAccess": ("um/windows.graphics.directx.direct3d11.interop.h", "IDirect3DDxgiInterfaceAccess"),
    "IGraphicsCaptureItemInterop": ("um/Windows.Graphics.Capture.Interop.h", "IGraphicsCaptureItemInterop"),
    "IGraphicsCaptureItem": ("winrt/windows.graphics.capture.h", "IGraphicsCaptureItem"),
    "IDirect3D11CaptureFrame": ("winrt/windows.graphics.capture.h", "IDirect3D11CaptureFrame"),
    "IFrameArrivedHandler": ("winrt/windows.graphics.capture.h",
                             "__FITypedEventHandler_2_Windows__CGraphics__CCapture__CDirect3D11CaptureFramePool_IInspectable"),
    "IDirect3D11CaptureFramePool": ("winrt/windows.graphics.capture.h", "IDirect3D11CaptureFramePool"),
    "IDirect3D11CaptureFramePoolStatics2": ("winrt/windows.graphics.capture.h", "IDirect3D11CaptureFramePoolStatics2"),
    "IGraphicsCaptureSession": ("winrt/windows.graphics.capture.h", "IGraphicsCaptureSession"),
    "IGraphicsCaptureSession2": ("winrt/windows.graphics.capture.h", "IGraphicsCaptureSession2"),
    "IGraphicsCaptureSession3": ("winrt/windows.graphics.capture.h", "IGraphicsCaptureSession3"),
}
IUNKNOWN = ["QueryInterface", "AddRef", "Release"]
IINSPECTABLE = IUNKNOWN + ["GetIids", "GetRuntimeClassName", "GetTrustLevel"]


def ours(text):
    """name -> (iid, methods after the base's) from our header."""
    out = {}
    for m in re.finditer(r"inline constexpr GUID IID_(\w+) = \{\s*(0x\w+),\s*(0x\w+),\s*(0x\w+),\s*\{([^}]*)\}\};\s*"
                         r"struct (\w+) : (\w+) \{(.*?)\n\};", text, re.S):
        iid_name, d1, d2, d3, d4, name, base, body = m.groups()
        if iid_name != name:
            raise SystemExit(f"IID_{iid_name} stands before struct {name}")
        b = [int(x, 16) for x in d4.replace(" ", "").split(",")]
        iid = f"{int(d1, 16):08x}-{int(d2, 16):04x}-{int(d3, 16):04x}-{b[0]:02x}{b[1]:02x}-" + "".join(f"{x:02x}" for x in b[2:])
        methods = re.findall(r"STDMETHODCALLTYPE (\w+)\(", body)
        out[name] = (iid, (IINSPECTABLE if base == "IInspectable" else IUNKNOWN) + methods)
    return out


def sdk(include, header, name):
    """(iid, all methods in vtable order) of `name` in the SDK header."""
    text = (include / header).read_text(encoding="utf-8", errors="replace")
    if name.startswith("__FI"):
        # A parameterized interface: its IID sits on the C++ specialisation,
        # its vtable in the C declaration.
        iid = re.search(r'__declspec\(uuid\("([0-9a-fA-F-]+)"\)\)\s*ITypedEventHandler<ABI::Windows::Graphics::Capture::'
                        r'Direct3D11CaptureFramePool\*, IInspectable\*>', text).group(1)
        vtbl = re.search(r"typedef struct " + re.escape(name) + r"Vtbl\s*\{(.*?)\}\s*" + re.escape(name) + "Vtbl;",
                         text, re.S).group(1)
        return iid.lower(), re.findall(r"\(STDMETHODCALLTYPE\* (\w+)\)", vtbl)
    patterns = [
        r'MIDL_INTERFACE\("([0-9a-fA-F-]+)"\)\s*' + name + r"\s*:\s*public (\w+)\s*\{(.*?)\};",
        r'DECLARE_INTERFACE_IID_\(' + name + r',\s*(\w+),\s*"([0-9a-fA-F-]+)"\)\s*\{(.*?)\};',
        r'__declspec\(uuid\("([0-9a-fA-F-]+)"\)\)\s*' + name + r"\s*:\s*public (\w+)\s*\{(.*?)\};",
    ]
    for i, p in enumerate(patterns):
        m = re.search(p, text, re.S)
        if not m:
            continue
        if i == 1:
            base, iid, body = m.groups()
        else:
            iid, base, body = m.groups()
        methods = re.findall(r"(?:virtual HRESULT STDMETHODCALLTYPE|IFACEMETHOD\() ?(\w+)", body)
        return iid.lower(), (IINSPECTABLE if base == "IInspectable" else IUNKNOWN) + methods
    raise SystemExit(f"{header}: no interface {name}")


def main():
    header, include = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    declared = ours(header.read_text(encoding="utf-8"))
    problems = []
    for name, (sdk_header, sdk_name) in SDK_NAMES.items():
        if name not in declared:
            problems.append(f"{name}: not declared in {header}")
            continue
        iid, methods = declared[name]
        sdk_iid, sdk_methods = sdk(include, sdk_header, sdk_name)
        if iid != sdk_iid:
            problems.append(f"{name}: IID {iid}, the SDK's is {sdk_iid}")
        if methods != sdk_methods:
            problems.append(f"{name}: methods {methods}, the SDK's are {sdk_methods}")
    for name in declared.keys() - SDK_NAMES.keys():
        problems.append(f"{name}: not checked (add it to SDK_NAMES)")
    for p in problems:
        print(p)
    print(f"{len(declared)} interfaces checked, {len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
