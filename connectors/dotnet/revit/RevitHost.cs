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
using Rectangle = System.Drawing.Rectangle;

namespace Kavelo.Revit
{
    /// <summary>Revit as the connector core sees it. Work for Revit's API thread
    /// goes through one ExternalEvent; pictures come from Document.ExportImage,
    /// exported at least as large as the frame, then cut and scaled down to the
    /// exact size asked for. Saved views are the 3D views that are not
    /// templates. Revit draws no modelling grid in 3D views, so hideGrid changes
    /// nothing here.</summary>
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

        // Called from the connector's threads, never Revit's API thread, so a
        // pause between raises holds nothing in Revit up.
        public bool Post(Action action) => work.Post(action, Raise);

        private WakeAnswer Raise()
        {
            switch (wake.Raise())
            {
                case ExternalEventRequest.Accepted:
                case ExternalEventRequest.Pending: // an earlier raise has yet to run, and runs this action too
                    return WakeAnswer.Taken;
                case ExternalEventRequest.TimedOut: // clashed with another thread's request
                    return WakeAnswer.Clash;
                default: // Denied, after failures of this handler
                    return WakeAnswer.Refused;
            }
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
            var (width, height) = WindowSize(ui, view);
            return new HostImage(view.Name, Export(ui.Document, size, null, width, height));
        }

        public IList<HostImage> CaptureSavedViews(CaptureSize size)
        {
            UIDocument ui = ActiveUI();
            Document doc = ui.Document;
            List<View3D> views;
            using (var collector = new FilteredElementCollector(doc))
            {
                views = collector.OfClass(typeof(View3D)).OfType<View3D>()
                    .Where(v => !v.IsTemplate).OrderBy(v => v.Name, StringComparer.CurrentCulture).ToList();
            }
            var images = new List<HostImage>();
            View active = ui.ActiveView;
            try
            {
                foreach (View3D view in views)
                {
                    var (width, height) = OutlineSize(view);
                    images.Add(new HostImage(view.Name, Export(doc, size, view, width, height)));
                }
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

        /// <summary>The drawing area of the view's window, or zeros when it has none.</summary>
        private static (double, double) WindowSize(UIDocument ui, View view)
        {
            double width = 0, height = 0;
            foreach (UIView open in ui.GetOpenUIViews())
            {
                using (open)
                {
                    if (width == 0 && open.ViewId.Equals(view.Id))
                    {
                        using (Autodesk.Revit.DB.Rectangle area = open.GetWindowRectangle())
                        {
                            width = area.Right - area.Left;
                            height = area.Bottom - area.Top;
                        }
                    }
                }
            }
            return (width, height);
        }

        /// <summary>The view's extent on paper, which an exported set of views follows; zeros for an empty view.</summary>
        private static (double, double) OutlineSize(View view)
        {
            using (BoundingBoxUV outline = view.Outline)
            {
                if (outline == null) return (0, 0);
                return (outline.Max.U - outline.Min.U, outline.Max.V - outline.Min.V);
            }
        }

        /// <summary>One view (the visible part of the current one when view is null),
        /// whose proportions are viewWidth:viewHeight, as a PNG file of exactly the
        /// asked size.</summary>
        private static byte[] Export(Document doc, CaptureSize size, View view, double viewWidth, double viewHeight)
        {
            // Revit keeps the view's proportions and sizes the side named by
            // FitDirection: the side that covers the frame without enlarging it.
            var (fitHeight, pixels) = Framing.CoverFit(viewWidth, viewHeight, size.Width, size.Height);
            string folder = Path.Combine(Path.GetTempPath(), "kavelo-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            try
            {
                using (var options = new ImageExportOptions
                {
                    ExportRange = view == null ? ExportRange.VisibleRegionOfCurrentView : ExportRange.SetOfViews,
                    FilePath = Path.Combine(folder, "view"),
                    ZoomType = ZoomFitType.FitToPage,
                    FitDirection = fitHeight ? FitDirectionType.Vertical : FitDirectionType.Horizontal,
                    PixelSize = pixels,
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
