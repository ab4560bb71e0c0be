using System.Runtime.InteropServices;
using Rhino;
using Rhino.Commands;

namespace Kavelo.Rhino
{
    /// <summary>Sends the active view to Kavelo as a capture started in Rhino.</summary>
    [Guid("9a0e4f3b-61c2-4d7e-8f05-3b2c1d6e7a90")]
    public sealed class KaveloCaptureCommand : Command
    {
        public override string EnglishName => "KaveloCapture";

        protected override Result RunCommand(RhinoDoc doc, RunMode mode)
        {
            var connector = KaveloPlugIn.Instance?.Connector;
            if (connector == null)
            {
                RhinoApp.WriteLine("Kavelo: the connector has not started.");
                return Result.Failure;
            }
            // Draws now; the upload and any message follow without holding Rhino up.
            connector.CaptureNow();
            return Result.Success;
        }
    }
}
