using Autodesk.Revit.UI;

#if NET
// Revit runs on Windows only.
[assembly: System.Runtime.Versioning.SupportedOSPlatform("windows")]
#endif

namespace Kavelo.Revit
{
    /// <summary>Adds the Kavelo tab with its capture button and says hello to
    /// Kavelo until Revit closes.</summary>
    public sealed class KaveloApplication : IExternalApplication
    {
        internal static KaveloApplication Instance { get; private set; }

        internal RevitHost Host { get; private set; }

        internal Connector.Connector Connector { get; private set; }

        public Result OnStartup(UIControlledApplication application)
        {
            Instance = this;
            application.CreateRibbonTab("Kavelo");
            RibbonPanel panel = application.CreateRibbonPanel("Kavelo", "Capture");
            var command = typeof(KaveloCaptureCommand);
            panel.AddItem(new PushButtonData("KaveloCapture", "Capture", command.Assembly.Location, command.FullName));
            Host = new RevitHost(application.ControlledApplication.VersionNumber);
            Connector = new Connector.Connector(Host);
            Connector.Start();
            return Result.Succeeded;
        }

        public Result OnShutdown(UIControlledApplication application)
        {
            Connector?.Dispose();
            Host?.Dispose();
            return Result.Succeeded;
        }
    }
}
