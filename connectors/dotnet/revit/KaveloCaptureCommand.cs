using Autodesk.Revit.Attributes;
using Autodesk.Revit.DB;
using Autodesk.Revit.UI;

namespace Kavelo.Revit
{
    /// <summary>The ribbon button: sends the current view to Kavelo as a capture
    /// started in Revit. It only reads the model.</summary>
    [Transaction(TransactionMode.ReadOnly)]
    public sealed class KaveloCaptureCommand : IExternalCommand
    {
        public Result Execute(ExternalCommandData commandData, ref string message, ElementSet elements)
        {
            var app = KaveloApplication.Instance;
            if (app?.Connector == null)
            {
                message = "The Kavelo connector has not started.";
                return Result.Failed;
            }
            app.Host.Current = commandData.Application;
            // Draws now; the upload and any message follow without holding Revit up.
            app.Connector.CaptureNow();
            return Result.Succeeded;
        }
    }
}
