#include "pictures/productpicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "pictures/pngimage.h"
#include "pictures/productshapes.h"
#include "pictures/rasterregions.h"

namespace velmora::server {

namespace {

using raster::Colour;
using shapes::ProductShape;

// The marketplace's top-level categories (the ids the demo catalogue uses too) and what
// their items are drawn as. Categories not listed, such as those an import adds, get the
// parcel.
struct TopCategoryShape {
    std::int64_t cid;
    ProductShape shape;
};

constexpr TopCategoryShape kTopCategoryShapes[] = {
    {16, ProductShape::Dress},                // 女装/女士精品
    {30, ProductShape::Shirt},                // 男装
    {50010788, ProductShape::Lipstick},       // 彩妆/香水/美妆工具
    {1801, ProductShape::Bottle},             // 美容护肤/美体/精油
    {50011740, ProductShape::Shoe},           // 流行男鞋
    {50006843, ProductShape::Shoe},           // 女鞋
    {50006842, ProductShape::Bag},            // 箱包皮具/热销女包/男包
    {1625, ProductShape::Shirt},              // 女士内衣/男士内衣/家居服
    {50010404, ProductShape::Cap},            // 服饰配件/皮带/帽子/围巾
    {50011699, ProductShape::Shirt},          // 运动服/休闲服装
    {50013886, ProductShape::Tent},           // 户外/登山/野营/旅行用品
    {2813, ProductShape::Parcel},             // 成人用品/情趣用品: discreetly
    {1512, ProductShape::Phone},              // 手机
    {14, ProductShape::Camera},               // 数码相机/单反相机/摄像机
    {1101, ProductShape::Laptop},             // 笔记本电脑
    {50008090, ProductShape::Plug},           // 3C数码配件
    {11, ProductShape::Monitor},              // 电脑硬件/显示器/电脑周边
    {20, ProductShape::Controller},           // 电玩/配件/游戏/攻略
    {50012164, ProductShape::UsbStick},       // 闪存卡/U盘/存储/移动硬盘
    {50018222, ProductShape::Monitor},        // 台式机/一体机/服务器
    {50019780, ProductShape::Tablet},         // 平板电脑/MID
    {50011972, ProductShape::Headphones},     // 影音电器
    {50012082, ProductShape::Kettle},         // 厨房电器
    {50012100, ProductShape::Fan},            // 生活电器
    {50002768, ProductShape::Bottle},         // 个人护理/保健/按摩器材
    {50016349, ProductShape::Pot},            // 厨房/烹饪用具
    {50016348, ProductShape::Broom},          // 家庭/个人清洁工具
    {21, ProductShape::Umbrella},             // 居家日用
    {50008163, ProductShape::Bed},            // 床上用品
    {50020808, ProductShape::FramedPicture},  // 家居饰品
    {50008164, ProductShape::Sofa},           // 住宅家具
    {27, ProductShape::Roller},               // 家装主材
    {50020332, ProductShape::Roller},         // 基础建材
    {50020485, ProductShape::Hammer},         // 五金/工具
    {50016422, ProductShape::Bowl},           // 粮油米面/南北干货/调味品
    {50002766, ProductShape::Candy},          // 零食/坚果/特产
    {50026316, ProductShape::Cup},            // 茶
    {50008141, ProductShape::WineBottle},     // 酒类
    {50020275, ProductShape::Bowl},           // 传统滋补营养品
    {50035978, ProductShape::Dress},          // 孕妇装/孕产妇用品/营养
    {50014812, ProductShape::BabyBottle},     // 奶粉/辅食/营养品/零食
    {35, ProductShape::BabyBottle},           // 婴童用品
    {50008165, ProductShape::Dress},          // 童装/婴儿装/亲子装
    {50022517, ProductShape::BabyBottle},     // 孕婴童
    {25, ProductShape::Teddy},                // 玩具/童车/益智/积木/模型
    {50010728, ProductShape::Ball},           // 运动/瑜伽/健身/球迷用品
    {50468001, ProductShape::Watch},          // 手表
    {50011397, ProductShape::Jewel},          // 珠宝/钻石/翡翠/黄金
    {28, ProductShape::Glasses},              // ZIPPO/瑞士军刀/眼镜
    {50005700, ProductShape::Watch},          // 品牌手表/流行手表
    {33, ProductShape::Book},                 // 书籍/杂志/报纸
    {34, ProductShape::Note},                 // 音乐/影视/明星/音像
    {50017300, ProductShape::Guitar},         // 乐器/吉他/钢琴/配件
    {26, ProductShape::Car},                  // 汽车/用品/配件/改装
    {50024099, ProductShape::Chip},           // 电子元器件市场
    {29, ProductShape::Paw},                  // 宠物/宠物食品及用品
    {50007216, ProductShape::Flower},         // 鲜花速递/花卉仿真/绿植园艺
    {23, ProductShape::Coin},                 // 古董/邮币/字画/收藏
    {50025705, ProductShape::Bottle},         // 洗护清洁剂/卫生巾/纸/香薰
    {50020611, ProductShape::Chair},          // 商业/办公家具
    {50018004, ProductShape::Pencil},         // 电子词典/电纸书/文化用品
    {50023282, ProductShape::Bottle},         // 美发护发/假发
    {122928002, ProductShape::Cup},           // 咖啡/麦片/冲饮
    {50025110, ProductShape::Ticket},         // 电影/演出/体育赛事
    {99, ProductShape::Controller},           // 网游装备/游戏币/帐号/代练
    {40, ProductShape::Coin},                 // 腾讯QQ专区
    {50004958, ProductShape::Phone},          // 移动/联通/电信充值中心
    {50023724, ProductShape::Parcel},         // 其他
    {50012029, ProductShape::Shoe},           // 运动鞋new
    {50510002, ProductShape::Bag},            // 运动包/户外包/配件
    {50050359, ProductShape::Apple},          // 水产肉类/新鲜蔬果/熟食
    {50023717, ProductShape::FirstAid},       // OTC药品/医疗器械/隐形眼镜/计生用品
    {124484008, ProductShape::Teddy},         // 模玩/动漫/周边/cos/桌游
    {50025707, ProductShape::Suitcase},       // 度假线路/签证送关/旅游服务
    {50025004, ProductShape::Parcel},         // 个性定制/设计服务/DIY
    {50074001, ProductShape::Car},            // 摩托车/装备/配件
    {50158001, ProductShape::Monitor},        // 网店/网络服务/软件
    {50454031, ProductShape::Ticket},         // 景点门票/实景演艺/主题乐园
    {50097750, ProductShape::Phone},          // 手机号码/套餐/增值业务
};

ProductShape ShapeOf(std::int64_t topCid) {
    for (const TopCategoryShape& entry : kTopCategoryShapes) {
        if (entry.cid == topCid) return entry.shape;
    }
    return ProductShape::Parcel;
}

std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

Colour Hsl(unsigned hue, double saturation, double lightness) {
    const double h = (hue % 360) / 60.0;
    const double c = (1 - std::abs(2 * lightness - 1)) * saturation;
    const double x = c * (1 - std::abs(std::fmod(h, 2.0) - 1));
    const double m = lightness - c / 2;
    const std::array<Colour, 6> sectors = {Colour{c, x, 0}, Colour{x, c, 0}, Colour{0, c, x},
                                           Colour{0, x, c}, Colour{x, 0, c}, Colour{c, 0, x}};
    const Colour& s = sectors[static_cast<std::size_t>(h) % 6];
    return {(s.r + m) * 255, (s.g + m) * 255, (s.b + m) * 255};
}

// The palette of a hue: a pale tint of it for the ground, then the paints in the order of
// shapes::Paint: body, dark, accent, hole (the ground again) and light.
std::array<Colour, 1 + shapes::kPaintCount> Palette(unsigned hue) {
    const Colour ground = Hsl(hue, 0.60, 0.94);
    return {ground, Hsl(hue, 0.65, 0.52), Hsl(hue + 20, 0.55, 0.28), Hsl(hue + 180, 0.70, 0.60),
            ground, Hsl(hue, 0.30, 0.985)};
}

// Items share pictures (one shape per category in its hues), so each one is drawn and packed
// once; and the shapes' coverage, which only the size changes, is sampled once per shape and
// size. Bounded by the number of shapes, hues and the sizes asked for.
class PictureCache {
public:
    std::string Get(ProductShape shape, unsigned hue, int size) {
        const auto key = std::make_tuple(shape, hue, size);
        std::shared_ptr<const raster::Coverage> coverage;
        {
            std::lock_guard lock(m_mutex);
            if (const auto it = m_pictures.find(key); it != m_pictures.end()) {
                return it->second;
            }
            if (const auto it = m_coverages.find(std::make_pair(shape, size)); it != m_coverages.end()) {
                coverage = it->second;
            }
        }
        if (!coverage) {
            coverage = std::make_shared<const raster::Coverage>(
                raster::Sample(shapes::Drawing(shape).shape, 100.0 / size, raster::Sampling::kSquareGrid, size, size));
        }
        Image image(size, size, 3);
        raster::Paint(*coverage, Palette(hue), image);
        std::string png = EncodePng(image);
        std::lock_guard lock(m_mutex);
        if (m_coverages.size() >= kMaxCoverages) {
            m_coverages.clear();
        }
        m_coverages.emplace(std::make_pair(shape, size), std::move(coverage));
        if (m_pictures.size() >= kMaxPictures) {
            m_pictures.clear();
        }
        return m_pictures.emplace(key, std::move(png)).first->second;
    }

private:
    static constexpr std::size_t kMaxPictures = 4096;
    static constexpr std::size_t kMaxCoverages = 128;
    std::mutex m_mutex;
    std::map<std::tuple<ProductShape, unsigned, int>, std::string> m_pictures;
    std::map<std::pair<ProductShape, int>, std::shared_ptr<const raster::Coverage>> m_coverages;
};

}  // namespace

std::string_view ProductShapeName(std::int64_t topCid) { return shapes::Drawing(ShapeOf(topCid)).name; }

std::string ProductPicturePng(std::int64_t topCid, std::int64_t numIid, int size) {
    static PictureCache cache;
    const ProductShape shape = ShapeOf(topCid);
    const shapes::ShapeDrawing& style = shapes::Drawing(shape);
    // Hues 15 degrees apart tell items apart as well as any, and keep the number of
    // different pictures small enough for the cache to hold them all.
    constexpr unsigned kHueStep = 15;
    const unsigned steps = std::max(1u, style.hueSpan / kHueStep);
    const std::uint64_t h = Mix(static_cast<std::uint64_t>(numIid));
    const unsigned hue = (style.hueFrom + static_cast<unsigned>(h % steps) * kHueStep) % 360;
    return cache.Get(shape, hue, std::clamp(size, 1, 1024));
}

}  // namespace velmora::server
