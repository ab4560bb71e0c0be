// Declarations only: the bodies never run (this builds as a reference assembly).
using System.Collections.Generic;
using Autodesk.Revit.ApplicationServices;
using Autodesk.Revit.DB;

namespace Autodesk.Revit.UI
{
    public enum Result
    {
        Failed = -1,
        Succeeded = 0,
        Cancelled = 1,
    }

    public enum ExternalEventRequest
    {
        Accepted = 0,
        Pending = 1,
        Denied = 2,
        TimedOut = 3,
    }

    public enum TaskDialogResult
    {
        None = 0,
        Ok = 1,
        Cancel = 2,
        Retry = 4,
        Yes = 6,
        No = 7,
        Close = 8,
        CommandLink1 = 1001,
        CommandLink2 = 1002,
        CommandLink3 = 1003,
        CommandLink4 = 1004,
    }

    public interface IExternalApplication
    {
        Result OnStartup(UIControlledApplication application);
        Result OnShutdown(UIControlledApplication application);
    }

    public interface IExternalCommand
    {
        Result Execute(ExternalCommandData commandData, ref string message, ElementSet elements);
    }

    public interface IExternalEventHandler
    {
        void Execute(UIApplication app);
        string GetName();
    }

    public class ExternalEvent : System.IDisposable
    {
        private ExternalEvent() { }
        public static ExternalEvent Create(IExternalEventHandler handler) => throw null;
        public ExternalEventRequest Raise() => throw null;
        public void Dispose() => throw null;
    }

    public class ExternalCommandData
    {
        private ExternalCommandData() { }
        public UIApplication Application => throw null;
    }

    public class UIControlledApplication
    {
        private UIControlledApplication() { }
        public ControlledApplication ControlledApplication => throw null;
        public void CreateRibbonTab(string tabName) => throw null;
        public RibbonPanel CreateRibbonPanel(string tabName, string panelName) => throw null;
    }

    public class UIApplication
    {
        private UIApplication() { }
        public UIDocument ActiveUIDocument => throw null;
    }

    public class UIDocument
    {
        private UIDocument() { }
        public Document Document => throw null;
        public View ActiveView => throw null;
        public IList<UIView> GetOpenUIViews() => throw null;
        public void RequestViewChange(View view) => throw null;
    }

    public class UIView : System.IDisposable
    {
        private UIView() { }
        public ElementId ViewId => throw null;
        public Rectangle GetWindowRectangle() => throw null;
        public void Dispose() => throw null;
    }

    public class RibbonPanel
    {
        private RibbonPanel() { }
        public RibbonItem AddItem(RibbonItemData itemData) => throw null;
    }

    public class RibbonItem
    {
        internal RibbonItem() { }
    }

    public abstract class RibbonItemData
    {
        internal RibbonItemData() { }
    }

    public abstract class ButtonData : RibbonItemData
    {
        internal ButtonData() { }
    }

    public class PushButtonData : ButtonData
    {
        public PushButtonData(string name, string text, string assemblyName, string className) => throw null;
    }

    public class TaskDialog
    {
        private TaskDialog() { }
        public static TaskDialogResult Show(string title, string mainInstruction) => throw null;
    }
}
