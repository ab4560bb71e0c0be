using System;
using System.Collections.Generic;

namespace Kavelo.Connector
{
    /// <summary>What a capture asks of the host: the exact output size in pixels,
    /// the frame's aspect ratio ("w:h") and whether grid and axes stay hidden.</summary>
    public sealed class CaptureSize
    {
        public CaptureSize(int width, int height, string aspect, bool hideGrid)
        {
            Width = width;
            Height = height;
            Aspect = aspect;
            HideGrid = hideGrid;
        }

        public int Width { get; }
        public int Height { get; }
        public string Aspect { get; }
        public bool HideGrid { get; }
    }

    /// <summary>One picture the host drew: PNG bytes and the name of the view shown.</summary>
    public sealed class HostImage
    {
        public HostImage(string view, byte[] png)
        {
            View = view;
            Png = png;
        }

        public string View { get; }
        public byte[] Png { get; }
    }

    /// <summary>The document and view the host shows, for the hello.</summary>
    public sealed class HostState
    {
        public HostState(string document, string view)
        {
            Document = document;
            View = view;
        }

        public string Document { get; }
        public string View { get; }
    }

    /// <summary>The modelling program, as the connector core sees it. The four
    /// texts are fixed values; Post is called off the host's own thread, and
    /// Describe, the captures and Tell only on it (inside a Post, or from the
    /// host's command).</summary>
    public interface IConnectorHost
    {
        /// <summary>The app text of the hello ("rhino", "revit").</summary>
        string App { get; }

        /// <summary>The program's name in messages ("Rhino").</summary>
        string Name { get; }

        /// <summary>The host program's version, or null.</summary>
        string HostVersion { get; }

        /// <summary>The text a "views" request fails with when there is no saved view.</summary>
        string NoSavedViewsText { get; }

        /// <summary>Runs the action on the host's thread, soon; never waits for the
        /// action itself, though a host may pause briefly to ask its thread again
        /// (Revit's, for up to 350 ms), so it must not be called on the host's
        /// thread. Answers false when the host refused to: the action then never runs.</summary>
        bool Post(Action action);

        HostState Describe();

        /// <summary>The current view at the given size.</summary>
        HostImage CaptureCurrent(CaptureSize size);

        /// <summary>Every saved view at the given size, in the host's order (empty
        /// when there is none), then the user's view put back as it was.</summary>
        IList<HostImage> CaptureSavedViews(CaptureSize size);

        /// <summary>Shows the user a short message.</summary>
        void Tell(string text);
    }
}
