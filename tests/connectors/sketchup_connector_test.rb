# The SketchUp connector's SketchUpHost in a stand-in SketchUp model: saved
# views leave the model as the user left it.
require 'minitest/autorun'
$LOAD_PATH.unshift(File.join(__dir__, 'sketchup_stub'))
require_relative '../../connectors/sketchup/kavelo_connector/main'

class SavedViewsTest < Minitest::Test
  def build_model
    model = Sketchup::Fake::Model.new(
      entities: %w[wall roof tree car], definitions: [%w[chair table]],
      tags: %w[Walls Roof Furniture], folders: %w[Interior],
      styles: { 'Sketchy' => { 'EdgeColor' => 'black', 'DrawSilhouettes' => true, 'DisplaySketchAxes' => true },
                'Shaded' => { 'EdgeColor' => 'grey', 'DrawSilhouettes' => false, 'DisplaySketchAxes' => true },
                'Hidden line' => { 'EdgeColor' => 'blue', 'DrawSilhouettes' => false,
                                   'DisplaySketchAxes' => false } },
      scenes: [
        { name: 'Day', camera: Sketchup::Camera.new([10, 0, 2], [0, 0, 0], [0, 0, 1], true, 45.0),
          hidden: %w[tree], hidden_tags: %w[Roof], hidden_folders: [], style: 'Shaded', shadows: true,
          section: 'cut 1' },
        { name: 'Night', camera: Sketchup::Camera.new([0, 10, 4], [0, 0, 0], [0, 0, 1], false, 30.0),
          hidden: %w[car chair], hidden_tags: %w[Walls Furniture], hidden_folders: %w[Interior],
          style: 'Hidden line', shadows: false, section: nil }
      ]
    )
    Sketchup.active_model = model
    model
  end

  # Everything a scene can change, as plain values.
  def shown(model)
    { page: model.pages.selected_page&.name,
      camera: model.active_view.camera.to_a,
      hidden: model.all_entities.to_h { |e| [e.name, e.hidden?] },
      tags: model.layers.to_h { |l| [l.name, l.visible?] },
      folders: model.layers.folders.to_h { |f| [f.name, f.visible?] },
      style: model.styles.selected_style.name,
      rendering: model.rendering_options.dup,
      shadows: model.shadow_info.dup,
      section: model.entities.active_section_plane }
  end

  def test_saved_views_leave_the_model_as_the_user_left_it
    cases = {
      'no scene selected, own camera' => lambda do |m|
        m.active_view.camera = Sketchup::Camera.new([3, -7, 5], [1, 1, 0], [0, 0, 1], true, 60.0)
      end,
      'after a scene, view and style changed since' => lambda do |m|
        m.pages.selected_page = m.pages['Day']
        m.active_view.camera = Sketchup::Camera.new([-4, -4, 9], [0, 0, 1], [0, 0, 1], true, 35.0)
        m.all_entities.find { |e| e.name == 'wall' }.hidden = true
        m.layers.find { |l| l.name == 'Furniture' }.visible = false
        m.rendering_options['EdgeColor'] = 'red' # not saved into the style
      end,
      'parallel projection' => lambda do |m|
        cam = Sketchup::Camera.new([0, 0, 50], [0, 0, 0], [0, 1, 0], false)
        cam.height = 240.0
        m.active_view.camera = cam
        m.layers.folders.first.visible = false
      end
    }
    cases.each do |what, prepare|
      model = build_model
      prepare.call(model)
      before = shown(model)
      host = Kavelo::Connector::SketchUpHost.new
      names = host.saved_view_names
      assert_equal %w[Day Night], names, what
      pictures = names.map { |n| host.saved_view(n, 320, 180, true) }
      refute_equal pictures[0], pictures[1], what
      assert_equal [[10, 0, 2], [0, 10, 4]], model.active_view.drawn, what
      after = shown(model)
      # SketchUp can select a scene but not unselect one: with none selected
      # before, the tab of a drawn scene may stay marked.
      after[:page] = nil if before[:page].nil?
      assert_equal before, after, what
      assert_equal true, model.options['PageOptions']['ShowTransition'], what
    end
  end
end
