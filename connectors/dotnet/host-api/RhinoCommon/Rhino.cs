// Declarations only: the bodies never run (this builds as a reference assembly).
using System;
using System.Drawing;
using Rhino.Commands;
using Rhino.Display;
using Rhino.DocObjects;
using Rhino.DocObjects.Tables;

namespace Rhino
{
    public static class RhinoApp
    {
        public static Version Version => throw null;
        public static void InvokeOnUiThread(Delegate method, params object[] args) => throw null;
        public static void WriteLine(string message) => throw null;
    }

    public sealed class RhinoDoc
    {
        private RhinoDoc() { }
        public static RhinoDoc ActiveDoc => throw null;
        public string Name => throw null;
        public ViewTable Views => throw null;
        public NamedViewTable NamedViews => throw null;
    }
}

namespace Rhino.PlugIns
{
    public enum PlugInLoadTime
    {
        Disabled = 0,
        AtStartup = 1,
        WhenNeeded = 2,
        WhenNeededIgnoreDockingBars = 6,
        WhenNeededOrOptionsDialog = 10,
        WhenNeededOrTabbedDockBar = 18,
    }

    public enum LoadReturnCode
    {
        Success = 1,
        ErrorShowDialog = 0,
        ErrorNoDialog = -1,
    }

    public abstract class PlugIn
    {
        protected PlugIn() => throw null;
        public virtual PlugInLoadTime LoadTime => throw null;
        protected virtual LoadReturnCode OnLoad(ref string errorMessage) => throw null;
        protected virtual void OnShutdown() => throw null;
    }
}

namespace Rhino.Commands
{
    public enum Result
    {
        Success = 0,
        Cancel = 1,
        Nothing = 2,
        Failure = 3,
        UnknownCommand = 4,
        CancelModelessDialog = 5,
        ExitRhino = 268435455,
    }

    public enum RunMode
    {
        Interactive = 0,
        Scripted = 1,
    }

    public abstract class Command
    {
        protected Command() => throw null;
        public abstract string EnglishName { get; }
        protected abstract Result RunCommand(RhinoDoc doc, RunMode mode);
    }
}

namespace Rhino.Display
{
    public class RhinoView
    {
        private RhinoView() { }
        public RhinoViewport ActiveViewport => throw null;
        public void Redraw() => throw null;
    }

    public class RhinoViewport
    {
        private RhinoViewport() { }
        public string Name { get => throw null; set => throw null; }
        public bool SetViewProjection(ViewportInfo projection, bool updateTargetLocation) => throw null;
    }

    public class ViewCapture
    {
        public ViewCapture() => throw null;
        public int Width { get => throw null; set => throw null; }
        public int Height { get => throw null; set => throw null; }
        public bool ScaleScreenItems { get => throw null; set => throw null; }
        public bool DrawAxes { get => throw null; set => throw null; }
        public bool DrawGrid { get => throw null; set => throw null; }
        public bool DrawGridAxes { get => throw null; set => throw null; }
        public bool TransparentBackground { get => throw null; set => throw null; }
        public Bitmap CaptureToBitmap(RhinoView sourceView) => throw null;
    }
}

namespace Rhino.DocObjects
{
    public class ViewInfo
    {
        private ViewInfo() { }
        public string Name => throw null;
    }

    public class ViewportInfo : IDisposable
    {
        public ViewportInfo(RhinoViewport rhinoViewport) => throw null;
        public void Dispose() => throw null;
    }
}

namespace Rhino.DocObjects.Tables
{
    public sealed class ViewTable
    {
        private ViewTable() { }
        public RhinoView ActiveView => throw null;
    }

    public sealed class NamedViewTable
    {
        private NamedViewTable() { }
        public int Count => throw null;
        public ViewInfo this[int index] => throw null;
        public bool Restore(int index, RhinoViewport viewport) => throw null;
    }
}
