// Declarations only: the bodies never run (this builds as a reference assembly).
using System;
using System.Collections;
using System.Collections.Generic;

namespace Autodesk.Revit.Attributes
{
    public enum TransactionMode
    {
        Manual = 1,
        ReadOnly = 2,
    }

    [AttributeUsage(AttributeTargets.Class, AllowMultiple = false, Inherited = false)]
    public class TransactionAttribute : Attribute
    {
        public TransactionAttribute(TransactionMode mode) => throw null;
    }
}

namespace Autodesk.Revit.ApplicationServices
{
    public class ControlledApplication
    {
        private ControlledApplication() { }
        public string VersionNumber => throw null;
    }
}

namespace Autodesk.Revit.DB
{
    public class ElementId
    {
        private ElementId() { }
    }

    public class Element
    {
        protected Element() { }
        public ElementId Id => throw null;
        public string Name => throw null;
    }

    public class View : Element
    {
        protected View() { }
        public bool IsTemplate => throw null;
        public BoundingBoxUV Outline => throw null;
    }

    public class UV
    {
        private UV() { }
        public double U => throw null;
        public double V => throw null;
    }

    public class BoundingBoxUV : IDisposable
    {
        private BoundingBoxUV() { }
        public UV Max { get => throw null; set => throw null; }
        public UV Min { get => throw null; set => throw null; }
        public void Dispose() => throw null;
    }

    public class Rectangle : IDisposable
    {
        private Rectangle() { }
        public int Left { get => throw null; set => throw null; }
        public int Top { get => throw null; set => throw null; }
        public int Right { get => throw null; set => throw null; }
        public int Bottom { get => throw null; set => throw null; }
        public void Dispose() => throw null;
    }

    public class View3D : View
    {
        protected View3D() { }
    }

    public class ElementSet
    {
        private ElementSet() { }
    }

    public class Document
    {
        private Document() { }
        public string Title => throw null;
        public void ExportImage(ImageExportOptions options) => throw null;
    }

    public class FilteredElementCollector : IEnumerable<Element>, IDisposable
    {
        public FilteredElementCollector(Document document) => throw null;
        public FilteredElementCollector OfClass(Type type) => throw null;
        public IEnumerator<Element> GetEnumerator() => throw null;
        IEnumerator IEnumerable.GetEnumerator() => throw null;
        public void Dispose() => throw null;
    }

    public enum ExportRange
    {
        CurrentView = 0,
        VisibleRegionOfCurrentView = 1,
        SetOfViews = 2,
    }

    public enum FitDirectionType
    {
        Horizontal = 0,
        Vertical = 1,
    }

    public enum ZoomFitType
    {
        FitToPage = 0,
        Zoom = 1,
    }

    public enum ImageFileType
    {
        BMP = 0,
        JPEGLossless = 1,
        JPEGMedium = 2,
        JPEGSmallest = 3,
        PNG = 4,
        TARGA = 5,
        TIFF = 6,
    }

    public class ImageExportOptions : IDisposable
    {
        public ImageExportOptions() => throw null;
        public ExportRange ExportRange { get => throw null; set => throw null; }
        public string FilePath { get => throw null; set => throw null; }
        public FitDirectionType FitDirection { get => throw null; set => throw null; }
        public ImageFileType HLRandWFViewsFileType { get => throw null; set => throw null; }
        public ImageFileType ShadowViewsFileType { get => throw null; set => throw null; }
        public int PixelSize { get => throw null; set => throw null; }
        public ZoomFitType ZoomType { get => throw null; set => throw null; }
        public void SetViewsAndSheets(IList<ElementId> viewsAndSheets) => throw null;
        public void Dispose() => throw null;
    }
}
