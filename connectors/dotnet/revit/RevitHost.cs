using System;
using System.Collections.Generic;
using System.Drawing;
using System.Drawing.Drawing2D;
using System.Drawing.Imaging;
using System.IO;
using System.Linq;
using Autodesk.Revit.DB;
using Autodesk.Revit.UI;
using Kavelo.Connector;

namespace Kavelo.Revit
{
    /// <summary>Revit as the connector core sees it. Work for Revit's API thread
    /// goes through one ExternalEvent; pictures come from Document.ExportImage,
    /// cut and scaled to the exact size asked for. Saved views are the 3D views
    /// that are not templates. Revit draws no modelling grid in 3D views, so
    /// hideGrid changes nothing here.</summary>
    internal sealed class RevitHost : IConnectorHost, IExternalEventHandler, IDisposable
    {
        private readonly HostQueue work = new HostQueue();
        private readonly ExternalEvent wake;

        public RevitHost(string hostVersion)
        {
            HostVersion = hostVersion;
            wake = ExternalEvent.Create(this);
        }

        /// <summary>The Revit session of the call now running on the API thread.</summary>
        internal UIApplication Current { get; set; }

        public string App => "revit";
        public string Name => "Revit";
        public string HostVersion { get; }
        public string NoSavedViewsText => "This Revit model has no 3D views to send as saved views.";

        public bool Post(Action action)
        {
            HostQueue.Entry entry = work.Add(action);
            ExternalEventRequest answer = wake.Raise();
            // Pending: an earlier raise has yet to run, and runs this action too.
            if (answer == ExternalEventRequest.Accepted || answer == ExternalEventRequest.Pending) return true;
            // Refused (after failures of this handler, or out of sync): the action
            // stays unrun, unless a run already under way has taken it.
            return !entry.Withdraw();
        }

        public void Execute(UIApplication app)
        {
            Current = app;
            // Each action in its own guard: an exception left to Revit can make it
            // deny every later raise.
            work.RunAll();
        }

        public string GetName() => "Kavelo";

        public HostState Describe()
        {
            UIDocument ui = Current?.ActiveUIDocument;
            if (ui == null) return new HostState(null, null);
            string title = ui.Document.Title;
            if (title != null && title.EndsWith(".rvt", StringComparison.OrdinalIgnoreCase))
                title = title.Substring(0, title.Length - 4);
            return new HostState(title, ui.ActiveView?.Name);
        }

        public HostImage CaptureCurrent(CaptureSize size)
        {
            UIDocument ui = ActiveUI();
            View view = ui.ActiveView ?? throw new InvalidOperationException("there is no active view");
            return new HostImage(view.Name, Export(ui.Document, size, null));
        }

        public IList<HostImage> CaptureSavedViews(CaptureSize size)
        {
            UIDocument ui = ActiveUI();
            Document doc = ui.Document;
            List<View3D> views = new FilteredElementCollector(doc).OfClass(typeof(View3D)).OfType<View3D>()
                .Where(v => !v.IsTemplate).OrderBy(v => v.Name, StringComparer.CurrentCulture).ToList();
            var images = new List<HostImage>();
            View active = ui.ActiveView;
            try
            {
                foreach (View3D view in views) images.Add(new HostImage(view.Name, Export(doc, size, view)));
            }
            finally
            {
                // Exporting a set of views leaves the active view alone; should Revit
                // have switched it, the user's view comes back (asked for, as Revit
                // allows inside an external event, when control returns to it).
                if (active != null && ui.ActiveView != null && !ui.ActiveView.Id.Equals(active.Id))
                    ui.RequestViewChange(active);
            }
            return images;
        }

        public void Tell(string text) => TaskDialog.Show("Kavelo", text);

        public void Dispose() => wake.Dispose();

        private UIDocument ActiveUI() => Current?.ActiveUIDocument ?? throw new InvalidOperationException("no model is open");

        /// <summary>One view (the visible part of the current one when view is null)
        /// as a PNG file of exactly the asked size.</summary>
        private static byte[] Export(Document doc, CaptureSize size, View view)
        {
            string folder = Path.Combine(Path.GetTempPath(), "kavelo-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            try
            {
                using (var options = new ImageExportOptions
                {
                    ExportRange = view == null ? ExportRange.VisibleRegionOfCurrentView : ExportRange.SetOfViews,
                    FilePath = Path.Combine(folder, "view"),
                    ZoomType = ZoomFitType.FitToPage,
                    FitDirection = FitDirectionType.Horizontal,
                    PixelSize = Math.Max(size.Width, size.Height),
                    HLRandWFViewsFileType = ImageFileType.PNG,
                    ShadowViewsFileType = ImageFileType.PNG,
                })
                {
                    if (view != null) options.SetViewsAndSheets(new List<ElementId> { view.Id });
                    doc.ExportImage(options);
                }
                // Revit adds the view's name to the file name; take what it wrote.
                string file = Directory.GetFiles(folder).FirstOrDefault()
                              ?? throw new InvalidOperationException("Revit wrote no picture");
                using (var exported = new Bitmap(file)) return Fit(exported, size.Width, size.Height);
            }
            finally
            {
                try
                {
                    Directory.Delete(folder, true);
                }
                catch (IOException)
                {
                }
                catch (UnauthorizedAccessException)
                {
                }
            }
        }

        /// <summary>The middle of the picture with the output's proportions, scaled to width x height, as PNG.</summary>
        private static byte[] Fit(Bitmap source, int width, int height)
        {
            int[] crop = Framing.CenterCrop(source.Width, source.Height, width, height);
            using (var output = new Bitmap(width, height, PixelFormat.Format24bppRgb))
            {
                using (Graphics g = Graphics.FromImage(output))
                {
                    g.InterpolationMode = InterpolationMode.HighQualityBicubic;
                    g.PixelOffsetMode = PixelOffsetMode.HighQuality;
                    g.DrawImage(source, new Rectangle(0, 0, width, height),
                                new Rectangle(crop[0], crop[1], crop[2], crop[3]), GraphicsUnit.Pixel);
                }
                using (var png = new MemoryStream())
                {
                    output.Save(png, ImageFormat.Png);
                    return png.ToArray();
                }
            }
        }
    }
}
