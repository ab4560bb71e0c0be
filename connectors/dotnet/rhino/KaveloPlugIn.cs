using System.Runtime.InteropServices;
using Rhino;
using Rhino.PlugIns;

// Rhino identifies a plug-in by its assembly's Guid.
[assembly: Guid("5d3c7b0e-2f64-4a8e-9b1d-7c0f6e2a9d41")]

namespace Kavelo.Rhino
{
    /// <summary>Loads with Rhino and says hello to Kavelo until Rhino closes.</summary>
    public sealed class KaveloPlugIn : PlugIn
    {
        public KaveloPlugIn()
        {
            Instance = this;
        }

        public static KaveloPlugIn Instance { get; private set; }

        internal Connector.Connector Connector { get; private set; }

        public override PlugInLoadTime LoadTime => PlugInLoadTime.AtStartup;

        protected override LoadReturnCode OnLoad(ref string errorMessage)
        {
            Connector = new Connector.Connector(new RhinoHost(RhinoApp.Version?.ToString()));
            Connector.Start();
            return LoadReturnCode.Success;
        }

        protected override void OnShutdown()
        {
            Connector?.Dispose();
        }
    }
}
