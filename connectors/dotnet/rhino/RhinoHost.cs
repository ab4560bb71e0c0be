using System;
using System.Collections.Generic;
using System.Drawing;
using System.Drawing.Imaging;
using System.IO;
using Kavelo.Connector;
using Rhino;
using Rhino.Display;
using Rhino.DocObjects;

namespace Kavelo.Rhino
{
    /// <summary>Rhino as the connector core sees it: the active view of the active
    /// document, drawn by ViewCapture; saved views are the document's named views.</summary>
    internal sealed class RhinoHost : IConnectorHost
    {
        public RhinoHost(string hostVersion)
        {
            HostVersion = hostVersion;
        }

        public string App => "rhino";
        public string Name => "Rhino";
        public string HostVersion { get; }
        public string NoSavedViewsText => "This Rhino document has no named views to send as saved views.";

        public bool Post(Action action)
        {
            RhinoApp.InvokeOnUiThread(action);
            return true;
        }

        public HostState Describe()
        {
            RhinoDoc doc = RhinoDoc.ActiveDoc;
            if (doc == null) return new HostState(null, null);
            string name = doc.Name;
            string document = string.IsNullOrEmpty(name) ? null : Path.GetFileNameWithoutExtension(name);
            return new HostState(document, doc.Views.ActiveView?.ActiveViewport.Name);
        }

        public HostImage CaptureCurrent(CaptureSize size)
        {
            RhinoView view = ActiveView();
            return new HostImage(view.ActiveViewport.Name, Capture(view, size));
        }

        public IList<HostImage> CaptureSavedViews(CaptureSize size)
        {
            RhinoDoc doc = RhinoDoc.ActiveDoc;
            var images = new List<HostImage>();
            if (doc == null || doc.NamedViews.Count == 0) return images;
            RhinoView view = ActiveView();
            RhinoViewport viewport = view.ActiveViewport;
            // What the user looks at, to put back afterwards.
            using (var userProjection = new ViewportInfo(viewport))
            {
                string userName = viewport.Name;
                try
                {
                    for (int i = 0; i < doc.NamedViews.Count; i++)
                    {
                        if (!doc.NamedViews.Restore(i, viewport))
                            throw new InvalidOperationException("the named view " + doc.NamedViews[i].Name + " couldn't be shown");
                        images.Add(new HostImage(doc.NamedViews[i].Name, Capture(view, size)));
                    }
                }
                finally
                {
                    viewport.SetViewProjection(userProjection, true);
                    viewport.Name = userName;
                    view.Redraw();
                }
            }
            return images;
        }

        public void Tell(string text) => RhinoApp.WriteLine("Kavelo: " + text);

        private static RhinoView ActiveView()
        {
            return RhinoDoc.ActiveDoc?.Views.ActiveView ?? throw new InvalidOperationException("there is no active view");
        }

        private static byte[] Capture(RhinoView view, CaptureSize size)
        {
            var capture = new ViewCapture
            {
                Width = size.Width,
                Height = size.Height,
                ScaleScreenItems = false,
                DrawGrid = !size.HideGrid,
                DrawAxes = !size.HideGrid,
                DrawGridAxes = !size.HideGrid,
                TransparentBackground = false,
            };
            using (Bitmap bitmap = capture.CaptureToBitmap(view))
            {
                if (bitmap == null) throw new InvalidOperationException("the view could not be drawn");
                using (var png = new MemoryStream())
                {
                    bitmap.Save(png, ImageFormat.Png);
                    return png.ToArray();
                }
            }
        }
    }
}
